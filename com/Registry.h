// The registry work of regsvr32 for the project's COM servers. Each server
// writes its keys under the caller's Software\Classes and removes exactly
// those again: its own keys whole, and a shared key (like "CLSID", which
// every class's key sits in, and which a user's classes need not have) only
// when registering made it and nothing else is left in it. A shared key that
// registering makes carries a marker value (kMadeByRegistrationValue), so that
// whichever of the servers is removed last deletes it, in any order, and a
// shared key that existed before, even an empty one, outlives them both.
#pragma once

#include "platform/Win32.h"

#include <string>
#include <vector>

namespace qoru {

// Sets one value (null name: the key's default value), creating the key.
LSTATUS SetValue(HKEY root, const std::wstring& key, const wchar_t* name, DWORD type, const void* data, DWORD bytes);
LSTATUS SetText(HKEY root, const std::wstring& key, const wchar_t* name, const wchar_t* text);
LSTATUS SetNumber(HKEY root, const std::wstring& key, const wchar_t* name, DWORD number);

bool KeyExists(HKEY root, const std::wstring& key);
// The key's default value is the text expected (compared without case).
bool DefaultTextIs(HKEY root, const std::wstring& key, const wchar_t* expected);
// Deletes the key when it holds no value and no subkey.
void DeleteIfEmpty(HKEY root, const std::wstring& key);

constexpr const wchar_t* kMadeByRegistrationValue = L"ifzvk.MadeByRegistration";

// Before registering: makes each of the shared keys, listed parents first,
// that does not exist yet, with the marker value in it.
LSTATUS MakeSharedKeys(HKEY root, const std::vector<std::wstring>& shared);
// After removing the server's own keys: deletes each shared key, children
// first, that holds the marker and nothing else.
void DeleteMadeKeysIfEmpty(HKEY root, const std::vector<std::wstring>& shared);

// The caller's Software\Classes: the machine's (HKLM) when the caller runs
// elevated, else the current user's (HKCU); in this code's own registry view,
// or with otherView, for reading only, in the other one (32-bit from 64-bit
// code and the other way round; on 32-bit Windows the one view there is).
// Closed with RegCloseKey.
HRESULT OpenCallersClasses(bool otherView, HKEY& classes) noexcept;

}  // namespace qoru
