/*
 * Finds this DLL's own file and runs the register and unregister work around the server's
 * callback. Each entry point opens the caller's Software\Classes, hands it to add or remove, and
 * closes every key it opened, whatever the callback returns.
 */
#include "com/Registry.h"
#include "com/Server.h"

namespace qoru {

// The address of a function in this DLL names the module.
HRESULT ModulePath(wchar_t (&path)[MAX_PATH]) noexcept {
  HMODULE self = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&ModulePath), &self))
    return HRESULT_FROM_WIN32(GetLastError());
  const DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
  if (length == 0) return HRESULT_FROM_WIN32(GetLastError());
  // A length of MAX_PATH means the name was cut short, so the path is refused.
  if (length == MAX_PATH) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
  return S_OK;
}

HRESULT RegisterServer(AddRegistration add) noexcept {
  HKEY classes = nullptr;
  HRESULT result = OpenCallersClasses(false, classes);
  if (FAILED(result)) return result;
  wchar_t path[MAX_PATH];
  result = ModulePath(path);
  if (SUCCEEDED(result)) result = add(classes, path);
  RegCloseKey(classes);
  return result;
}

HRESULT UnregisterServer(RemoveRegistration remove) noexcept {
  HKEY classes = nullptr, otherView = nullptr;
  HRESULT result = OpenCallersClasses(false, classes);
  if (FAILED(result)) return result;
  // Failing to open the other view is not an error: remove gets null for it.
  if (FAILED(OpenCallersClasses(true, otherView))) otherView = nullptr;
  result = remove(classes, otherView);
  if (otherView != nullptr) RegCloseKey(otherView);
  RegCloseKey(classes);
  return result;
}

}  // namespace qoru
