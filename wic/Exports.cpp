// The decoder DLL's four exports, the ones COM and regsvr32 call.
#include "wic/Decoder.h"
#include "wic/Registration.h"

extern "C" {

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  return qoru::GetClassObject(rclsid, qoru::kDecoderClass, &qoru::CDecoder::Create, riid, ppv);
}

STDAPI DllCanUnloadNow() { return qoru::ModuleInUse() ? S_FALSE : S_OK; }

STDAPI DllRegisterServer() { return qoru::RegisterServer(&qoru::RegisterDecoder); }

STDAPI DllUnregisterServer() { return qoru::UnregisterServer(&qoru::UnregisterDecoder); }

}  // extern "C"
