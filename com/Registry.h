// The registry work of regsvr32 for the project's COM servers: each writes
// its keys under the caller's Software\Classes and removes them again.
#pragma once

#include "platform/win32.h"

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

// The caller's Software\Classes: the machine's (HKLM) when the caller runs
// elevated, else the current user's (HKCU); in this code's own registry view,
// or with otherView, for reading only, in the other one (32-bit from 64-bit
// code and the other way round; on 32-bit Windows the one view there is).
// Closed with RegCloseKey.
HRESULT OpenCallersClasses(bool otherView, HKEY& classes) noexcept;

}  // namespace qoru
