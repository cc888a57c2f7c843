/*
 * Writes and removes the registry keys under an open classes key that let Explorer use this
 * thumbnail handler for ".zvk" files. RegisterHandler first makes any missing shared keys. It then
 * writes the class name, the server path, its threading model and the association, in that order,
 * and stops at the first failure. UnregisterHandler deletes the class tree and then the
 * association, but only if the other view does not still register the server and the association
 * still names this class. Finally it deletes the extension keys if they are empty.
 */
#include "explorer/Registration.h"

#include <string>
#include <vector>

#include "com/Registry.h"

namespace qoru {
namespace {

constexpr const wchar_t* kThumbnailHandlerKey = L".zvk\\ShellEx\\{e357fccd-a995-4576-b01f-234630154e96}";

std::wstring ClassKey() { return std::wstring(L"CLSID\\") + kThumbnailHandlerClassText; }
std::wstring ServerKey() { return ClassKey() + L"\\InprocServer32"; }

// Keys that others use too, which registering may have to make.
const std::vector<std::wstring> kSharedKeys = {L"CLSID"};

}  // namespace

HRESULT RegisterHandler(HKEY classes, const wchar_t* modulePath) noexcept {
  try {
    LSTATUS status = MakeSharedKeys(classes, kSharedKeys);
    if (status == ERROR_SUCCESS) status = SetText(classes, ClassKey(), nullptr, L"zorvik thumbnail handler");
    if (status == ERROR_SUCCESS) status = SetText(classes, ServerKey(), nullptr, modulePath);
    if (status == ERROR_SUCCESS) status = SetText(classes, ServerKey(), L"ThreadingModel", L"Apartment");
    if (status == ERROR_SUCCESS) status = SetText(classes, kThumbnailHandlerKey, nullptr, kThumbnailHandlerClassText);
    if (status == ERROR_SUCCESS) return S_OK;
    UnregisterHandler(classes, nullptr);  // nothing half-written stays behind
    return HRESULT_FROM_WIN32(status);
  } catch (...) {
    // Any exception, such as a failed string allocation while building key names, is reported as
    // out of memory.
    return E_OUTOFMEMORY;
  }
}

HRESULT UnregisterHandler(HKEY classes, HKEY otherView) noexcept {
  try {
    const LSTATUS removed = RegDeleteTreeW(classes, ClassKey().c_str());
    // A missing class key counts as removed, so removing twice, or after a partly failed
    // registration, still succeeds.
    if (removed != ERROR_SUCCESS && removed != ERROR_FILE_NOT_FOUND) return HRESULT_FROM_WIN32(removed);
    DeleteMadeKeysIfEmpty(classes, kSharedKeys);  // a user's classes may have had no "CLSID" before
    // The other view's handler still needs the shared ".zvk" association, so removal stops once
    // this view's class key is gone.
    if (otherView != nullptr && KeyExists(otherView, ServerKey())) return S_OK;
    if (DefaultTextIs(classes, kThumbnailHandlerKey, kThumbnailHandlerClassText)) {
      const LSTATUS status = RegDeleteKeyW(classes, kThumbnailHandlerKey);
      if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
    }
    // "ShellEx" must go before ".zvk", which is not empty while "ShellEx" remains.
    DeleteIfEmpty(classes, L".zvk\\ShellEx");
    DeleteIfEmpty(classes, L".zvk");
    return S_OK;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace qoru
