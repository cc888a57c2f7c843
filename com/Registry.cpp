/*
 * Wraps Win32 registry calls for registering a server. Values are written through a key created on
 * demand. A shared key that is missing is created with a marker value, so that unregistering
 * deletes only keys it made and left empty. OpenCallersClasses picks the machine hive when the
 * caller runs elevated and the user hive otherwise.
 */
#include "com/Registry.h"

#include <cwchar>

namespace qoru {

// Creates the key and any missing parents, opens it for setting values only, and closes it whether
// or not the write succeeded.
LSTATUS SetValue(HKEY root, const std::wstring& key, const wchar_t* name, DWORD type, const void* data, DWORD bytes) {
  HKEY opened = nullptr;
  LSTATUS status = RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &opened, nullptr);
  if (status != ERROR_SUCCESS) return status;
  status = RegSetValueExW(opened, name, 0, type, static_cast<const BYTE*>(data), bytes);
  RegCloseKey(opened);
  return status;
}

LSTATUS SetText(HKEY root, const std::wstring& key, const wchar_t* name, const wchar_t* text) {
  // The size counts the terminating null: L"abc" is (3 + 1) * 2 = 8 bytes.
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
  // One character short of the buffer, so the last wchar_t stays zero; a value too long for this
  // fails the read and so does not match.
  DWORD bytes = sizeof text - sizeof(wchar_t);
  return RegGetValueW(root, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, text, &bytes) == ERROR_SUCCESS &&
         _wcsicmp(text, expected) == 0;
}

namespace {

// The key holds no subkey, and no value but `only` when it is given, which it
// then must hold.
bool HoldsNothingBut(HKEY root, const std::wstring& key, const wchar_t* only) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS) return false;
  DWORD subkeys = 0, values = 0;
  bool holds = RegQueryInfoKeyW(opened, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                                nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
               subkeys == 0 && values == (only != nullptr ? 1u : 0u);
  // Only asks that the named value exists; no data is read.
  if (holds && only != nullptr)
    holds = RegQueryValueExW(opened, only, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
  RegCloseKey(opened);
  return holds;
}

}  // namespace

void DeleteIfEmpty(HKEY root, const std::wstring& key) {
  // A key that cannot be opened or queried is left in place.
  if (HoldsNothingBut(root, key, nullptr)) RegDeleteKeyW(root, key.c_str());
}

LSTATUS MakeSharedKeys(HKEY root, const std::vector<std::wstring>& shared) {
  for (const auto& key : shared) {
    // A key that already exists gets no marker, so it is never deleted later; on a failure, keys
    // made so far stay.
    if (KeyExists(root, key)) continue;
    const LSTATUS status = SetNumber(root, key, kMadeByRegistrationValue, 1);
    if (status != ERROR_SUCCESS) return status;
  }
  return ERROR_SUCCESS;
}

void DeleteMadeKeysIfEmpty(HKEY root, const std::vector<std::wstring>& shared) {
  // Reverse order: when shared lists a parent before its child, the child goes first and the
  // parent can then be empty.
  for (auto key = shared.rbegin(); key != shared.rend(); ++key)
    if (HoldsNothingBut(root, *key, kMadeByRegistrationValue)) RegDeleteKeyW(root, key->c_str());
}

namespace {

bool RunsElevated() {
  HANDLE token = nullptr;
  // The thread's token comes first, for an impersonating thread; if neither token opens, the
  // caller counts as not elevated.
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
    // The view opposite to the process's own: a 64-bit process reads the 32-bit view, and a 32-bit
    // process the 64-bit one.
    const REGSAM view = sizeof(void*) == 8 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
    return HRESULT_FROM_WIN32(RegOpenKeyExW(hive, L"Software\\Classes", 0, KEY_READ | view, &classes));
  }
  // Created if missing, with rights to read, write and delete.
  const LSTATUS status = RegCreateKeyExW(hive, L"Software\\Classes", 0, nullptr, 0, KEY_READ | KEY_WRITE | DELETE,
                                         nullptr, &classes, nullptr);
  return HRESULT_FROM_WIN32(status);
}

}  // namespace qoru
