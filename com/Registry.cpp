#include "com/Registry.h"

#include <algorithm>
#include <cwchar>

namespace qoru {

LSTATUS SetValue(HKEY root, const std::wstring& key, const wchar_t* name, DWORD type, const void* data, DWORD bytes) {
  HKEY opened = nullptr;
  LSTATUS status = RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &opened, nullptr);
  if (status != ERROR_SUCCESS) return status;
  status = RegSetValueExW(opened, name, 0, type, static_cast<const BYTE*>(data), bytes);
  RegCloseKey(opened);
  return status;
}

LSTATUS SetText(HKEY root, const std::wstring& key, const wchar_t* name, const wchar_t* text) {
  return SetValue(root, key, name, REG_SZ, text, static_cast<DWORD>((std::wcslen(text) + 1) * sizeof(wchar_t)));
}

LSTATUS SetNumber(HKEY root, const std::wstring& key, const wchar_t* name, DWORD number) {
  return SetValue(root, key, name, REG_DWORD, &number, sizeof number);
}

bool KeyExists(HKEY root, const std::wstring& key) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS) return false;
  RegCloseKey(opened);
  return true;
}

bool DefaultTextIs(HKEY root, const std::wstring& key, const wchar_t* expected) {
  wchar_t text[64] = {};
  DWORD bytes = sizeof text - sizeof(wchar_t);
  return RegGetValueW(root, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, text, &bytes) == ERROR_SUCCESS &&
         _wcsicmp(text, expected) == 0;
}

void DeleteIfEmpty(HKEY root, const std::wstring& key) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS) return;
  DWORD subkeys = 0, values = 0;
  const bool empty = RegQueryInfoKeyW(opened, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values,
                                      nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
                     subkeys == 0 && values == 0;
  RegCloseKey(opened);
  if (empty) RegDeleteKeyW(root, key.c_str());
}

// The note is a REG_MULTI_SZ: each key's path, then an empty text.
std::vector<std::wstring> NotedKeys(HKEY root, const std::wstring& ownKey) {
  std::vector<std::wstring> noted;
  DWORD bytes = 0;
  if (RegGetValueW(root, ownKey.c_str(), kCreatedKeysValue, RRF_RT_REG_MULTI_SZ, nullptr, nullptr, &bytes) !=
      ERROR_SUCCESS)
    return noted;
  std::vector<wchar_t> text(bytes / sizeof(wchar_t) + 2, L'\0');
  if (RegGetValueW(root, ownKey.c_str(), kCreatedKeysValue, RRF_RT_REG_MULTI_SZ, nullptr, text.data(), &bytes) !=
      ERROR_SUCCESS)
    return noted;
  for (const wchar_t* at = text.data(); *at != L'\0'; at += std::wcslen(at) + 1) noted.emplace_back(at);
  return noted;
}

LSTATUS NoteMissingKeys(HKEY root, const std::wstring& ownKey, const std::vector<std::wstring>& shared) {
  std::vector<std::wstring> noted = NotedKeys(root, ownKey);
  for (const auto& key : shared)
    if (!KeyExists(root, key) && std::find(noted.begin(), noted.end(), key) == noted.end()) noted.push_back(key);
  if (noted.empty()) return ERROR_SUCCESS;
  std::wstring text;
  for (const auto& key : noted) text += key + L'\0';
  text += L'\0';
  return SetValue(root, ownKey, kCreatedKeysValue, REG_MULTI_SZ, text.data(),
                  static_cast<DWORD>(text.size() * sizeof(wchar_t)));
}

void DeleteNotedIfEmpty(HKEY root, const std::vector<std::wstring>& noted) {
  for (auto key = noted.rbegin(); key != noted.rend(); ++key) DeleteIfEmpty(root, *key);
}

namespace {

bool RunsElevated() {
  HANDLE token = nullptr;
  if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token) &&
      !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
    return false;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  const bool elevated = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
                        elevation.TokenIsElevated != 0;
  CloseHandle(token);
  return elevated;
}

}  // namespace

HRESULT OpenCallersClasses(bool otherView, HKEY& classes) noexcept {
  const HKEY hive = RunsElevated() ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
  if (otherView) {  // only read; keys opened through a handle of one view stay in that view
    const REGSAM view = sizeof(void*) == 8 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
    return HRESULT_FROM_WIN32(RegOpenKeyExW(hive, L"Software\\Classes", 0, KEY_READ | view, &classes));
  }
  const LSTATUS status = RegCreateKeyExW(hive, L"Software\\Classes", 0, nullptr, 0, KEY_READ | KEY_WRITE | DELETE,
                                         nullptr, &classes, nullptr);
  return HRESULT_FROM_WIN32(status);
}

}  // namespace qoru
