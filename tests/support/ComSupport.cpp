#include "support/ComSupport.h"

#include <objidl.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace ifzvk::test {

int QueryMistakes(IUnknown& object, std::initializer_list<IID> known) {
  IUnknown* identity = nullptr;
  int mistakes = object.QueryInterface(__uuidof(IUnknown), reinterpret_cast<void**>(&identity)) == S_OK ? 0 : 1;
  for (const IID& riid : known) {
    IUnknown* as = nullptr;
    if (object.QueryInterface(riid, reinterpret_cast<void**>(&as)) != S_OK || as == nullptr) {
      ++mistakes;
      continue;
    }
    IUnknown* itsIdentity = nullptr;
    as->QueryInterface(__uuidof(IUnknown), reinterpret_cast<void**>(&itsIdentity));
    mistakes += itsIdentity != identity;
    if (itsIdentity != nullptr) itsIdentity->Release();
    as->Release();
  }
  void* other = &object;
  mistakes += object.QueryInterface(__uuidof(IPersist), &other) != E_NOINTERFACE || other != nullptr;
  mistakes += object.QueryInterface(__uuidof(IUnknown), nullptr) != E_POINTER;
  if (identity != nullptr) identity->Release();
  return mistakes;
}
namespace {

void ReadTree(HKEY root, const std::wstring& path, REGSAM view, const std::wstring& prefix, Tree& tree) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) return;
  wchar_t name[16384];
  std::vector<BYTE> data(64 * 1024);
  tree[prefix] = L"";
  for (DWORD i = 0;; ++i) {
    DWORD nameLength = 16384, type = 0, bytes = static_cast<DWORD>(data.size());
    if (RegEnumValueW(key, i, name, &nameLength, nullptr, &type, data.data(), &bytes) != ERROR_SUCCESS) break;
    std::wstring shown = std::to_wstring(type) + L":";
    for (DWORD b = 0; b < bytes; ++b) {
      wchar_t hex[3];
      std::swprintf(hex, 3, L"%02x", data[b]);
      shown += hex;
    }
    if (nameLength == 0 && type == REG_SZ)
      tree[prefix] = Text(key, L"");
    else
      tree[prefix + L"::" + name] = shown;
  }
  std::vector<std::wstring> children;
  for (DWORD i = 0, length = 256; RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
       ++i, length = 256)
    children.emplace_back(name);
  RegCloseKey(key);
  for (const auto& child : children)
    ReadTree(root, path.empty() ? child : path + L"\\" + child, view, prefix.empty() ? child : prefix + L"\\" + child,
             tree);
}

}  // namespace

std::wstring BesideThisProgram(const wchar_t* name) {
  wchar_t path[MAX_PATH];
  std::wstring program(path, GetModuleFileNameW(nullptr, path, MAX_PATH));
  return program.substr(0, program.find_last_of(L'\\') + 1) + name;
}

void* ServerExport(const wchar_t* dll, const char* name) {
  const HMODULE module = LoadLibraryW(BesideThisProgram(dll).c_str());  // counted; never freed
  void* function = module != nullptr ? reinterpret_cast<void*>(GetProcAddress(module, name)) : nullptr;
  if (function == nullptr) std::abort();  // no DLL beside the program, or not this export
  return function;
}

std::wstring Text(HKEY root, const std::wstring& key, const wchar_t* name) {
  wchar_t text[MAX_PATH] = {};
  DWORD bytes = sizeof text;
  RegGetValueW(root, key.c_str(), name, RRF_RT_REG_SZ, nullptr, text, &bytes);
  return text;
}

Tree TreeOf(HKEY root, const std::wstring& path, REGSAM view) {
  Tree tree;
  ReadTree(root, path, view, L"", tree);
  return tree;
}

bool After(const char* stage) {
  const char* now = std::getenv("ZVK_AFTER_REGSVR32");
  return now != nullptr && std::string(now) == stage;
}

}  // namespace ifzvk::test
