// What the tests of the COM servers (the thumbnail handler, the WIC decoder)
// share: owning interface pointers, the server DLL loaded from beside the test
// program, streams that behave as hosts' streams may, and registry trees to
// compare before and after regsvr32.
#pragma once

#include "platform/Win32.h"

#include <objidl.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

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

// Part of a test stream: these bytes or, when there are none, that many zero
// bytes, which are made as they are read and never held.
struct StreamPiece {
  std::vector<unsigned char> bytes;
  std::uint64_t zeros = 0;
};

// The document with a stored record of fillerBytes zero bytes before its
// first record (its bin section's size raised to match), so that the preview
// lies that far into it.
std::vector<StreamPiece> WithFillerFirst(const std::vector<unsigned char>& document, std::uint32_t fillerBytes);

// How a test stream differs from a plain one.
struct StreamTraits {
  bool canSeek = true;             // false: every Seek fails (a pipe, a network stream)
  ULONG mostPerRead = 0xFFFFFFFF;  // bytes one Read gives at most
  std::uint64_t failAt = UINT64_MAX;  // a Read that reaches this position fails with STG_E_READFAULT
  std::function<void()> onFirstRead;  // run once, inside the first Read (a stream that calls back)
};

// An IStream over pieces, made on the fly, that counts the bytes it hands out
// and watches the memory of the reader that calls it.
class CTestStream final : public IStream {
 public:
  static Owned<CTestStream> New(std::vector<StreamPiece> pieces, StreamTraits traits = {});
  std::uint64_t BytesGiven() const { return given_; }
  // The most the process's address space in use grew, from the stream's
  // making to any of its Read calls (what a reader holds while it reads).
  std::uint64_t MostMemoryGrowth() const { return mostInUse_ - inUseAtStart_; }

  STDMETHODIMP QueryInterface(REFIID riid, void** object) override;
  STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&references_); }
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP Read(void* destination, ULONG count, ULONG* got) override;
  STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override;
  STDMETHODIMP Stat(STATSTG* status, DWORD flags) override;
  STDMETHODIMP Write(const void*, ULONG, ULONG*) override { return STG_E_ACCESSDENIED; }
  STDMETHODIMP SetSize(ULARGE_INTEGER) override { return STG_E_ACCESSDENIED; }
  STDMETHODIMP CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  STDMETHODIMP Commit(DWORD) override { return S_OK; }
  STDMETHODIMP Revert() override { return S_OK; }
  STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  STDMETHODIMP Clone(IStream** clone) override;

 private:
  CTestStream(std::vector<StreamPiece> pieces, StreamTraits traits);
  ~CTestStream() = default;

  std::vector<StreamPiece> pieces_;
  StreamTraits traits_;
  std::uint64_t size_ = 0, at_ = 0, given_ = 0, inUseAtStart_ = 0, mostInUse_ = 0;
  LONG references_ = 1;
};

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
