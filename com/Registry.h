// The registry work of regsvr32 for the project's COM servers. Each server
// writes its keys under the caller's Software\Classes and removes exactly
// those again: its own keys whole, and a shared key (like "CLSID", which
// every class's key sits in) only when registering made it and nothing else
// is left in it. Which shared keys registering made is noted in a value of the
// server's own class key (kCreatedKeysValue), so that a shared key that
// existed before, even an empty one, outlives the server's removal.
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

constexpr const wchar_t* kCreatedKeysValue = L"CreatedKeys";

// Before registering: notes in ownKey (created if need be) which of the
// shared keys, listed parents first, do not exist yet, keeping what an
// earlier registration noted there.
LSTATUS NoteMissingKeys(HKEY root, const std::wstring& ownKey, const std::vector<std::wstring>& shared);
// What NoteMissingKeys noted in ownKey, parents first (read before removing it).
std::vector<std::wstring> NotedKeys(HKEY root, const std::wstring& ownKey);
// After removing the server's own keys: deletes each noted key, children
// first, that nothing is left in.
void DeleteNotedIfEmpty(HKEY root, const std::vector<std::wstring>& noted);

// The caller's Software\Classes: the machine's (HKLM) when the caller runs
// elevated, else the current user's (HKCU); in this code's own registry view,
// or with otherView, for reading only, in the other one (32-bit from 64-bit
// code and the other way round; on 32-bit Windows the one view there is).
// Closed with RegCloseKey.
HRESULT OpenCallersClasses(bool otherView, HKEY& classes) noexcept;

}  // namespace qoru
