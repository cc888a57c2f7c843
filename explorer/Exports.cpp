// The handler DLL's four exports, the ones COM and regsvr32 call.
#include <shlobj.h>

#include "explorer/Handler.h"
#include "explorer/Registration.h"
#include "explorer/ThumbnailProvider.h"

namespace qoru {
namespace {

// Tells Explorer that file associations changed, once they have.
HRESULT Notified(HRESULT changed) {
  if (SUCCEEDED(changed)) SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
  return changed;
}

}  // namespace
}  // namespace qoru

extern "C" {

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  return qoru::GetClassObject(rclsid, qoru::kThumbnailHandlerClass, &qoru::CThumbnailProvider::Create, riid, ppv);
}

STDAPI DllCanUnloadNow() { return qoru::ModuleInUse() ? S_FALSE : S_OK; }

STDAPI DllRegisterServer() { return qoru::Notified(qoru::RegisterServer(&qoru::RegisterHandler)); }

STDAPI DllUnregisterServer() { return qoru::Notified(qoru::UnregisterServer(&qoru::UnregisterHandler)); }

}  // extern "C"
