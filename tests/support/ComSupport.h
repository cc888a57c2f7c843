// What the tests of the COM servers (the thumbnail handler, the WIC decoder)
// share: owning interface pointers, the server DLL loaded from beside the test
// program, and registry trees to compare before and after regsvr32.
#pragma once

#include "platform/Win32.h"

#include <unknwn.h>

#include <initializer_list>
#include <map>
#include <memory>
#include <string>

namespace ifzvk::test {

struct Releaser {
  void operator()(IUnknown* object) const { object->Release(); }
};
template <typename Interface>
using Owned = std::unique_ptr<Interface, Releaser>;

// How object answers QueryInterface, wrong in how many ways: each interface
// in `known` (IUnknown among them) must be handed out with a reference, as
// the one object IUnknown names; another (IPersist) must be refused with a
// null pointer, and a null place for the answer with E_POINTER.
int QueryMistakes(IUnknown& object, std::initializer_list<IID> known);

// The file name's path in this program's folder.
std::wstring BesideThisProgram(const wchar_t* name);

// An export of the server DLL beside this program, which stays loaded for
// the whole program, as in a host's process. Aborts when there is none.
void* ServerExport(const wchar_t* dll, const char* name);
template <typename Function>
Function ServerExportOf(const wchar_t* dll, const char* name) {
  return reinterpret_cast<Function>(ServerExport(dll, name));
}

// A REG_SZ value ("" when there is none).
std::wstring Text(HKEY root, const std::wstring& key, const wchar_t* name = nullptr);

// Every key below root\path (path itself as ""), with its default value, and
// every other value as "key::name", its type and bytes in hex. view is 0 or
// KEY_WOW64_32KEY / KEY_WOW64_64KEY; a missing key gives an empty tree.
using Tree = std::map<std::wstring, std::wstring>;
Tree TreeOf(HKEY root, const std::wstring& path = L"", REGSAM view = 0);

// The regsvr32 test (tests/tools/regsvr32.cmake) runs the test program at
// each stage with ZVK_AFTER_REGSVR32 naming it; true in that stage.
bool After(const char* stage);

}  // namespace ifzvk::test
