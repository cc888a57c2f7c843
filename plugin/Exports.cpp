// The module's exports, under their plain names with C linkage and the
// Windows standard calling convention: the five calls, and in the 64-bit
// Windows module their wide-character forms. Nothing else leaves the module.
#include "plugin/EntryPoints.h"

#ifdef _WIN32
#define ZVK_EXPORT
#else
#define ZVK_EXPORT __attribute__((visibility("default")))
#endif

#ifdef _WIN32
namespace __gnu_cxx {
void __freeres() noexcept;  // from the statically linked C++ runtime
}
#endif

using ifzvk::PictureInfo;
using ifzvk::ProgressCallback;
using ifzvk::SusieData;
using ifzvk::SusieFlag;
using ifzvk::SusieHandleOrAddress;
using ifzvk::SusieLen;

extern "C" {

ZVK_EXPORT int WINAPI GetPluginInfo(int infono, LPSTR buf, int buflen) {
  return ifzvk::GetPluginInfo(infono, buf, buflen);
}

ZVK_EXPORT int WINAPI IsSupported(LPSTR filename, SusieHandleOrAddress dw) {
  return ifzvk::IsSupported(filename, dw);
}

ZVK_EXPORT int WINAPI GetPictureInfo(LPSTR buf, SusieLen len, SusieFlag flag, PictureInfo* lpInfo) {
  return ifzvk::GetPictureInfo(buf, len, flag, lpInfo);
}

ZVK_EXPORT int WINAPI GetPicture(LPSTR buf, SusieLen len, SusieFlag flag, HLOCAL* pHBInfo, HLOCAL* pHBm,
                                 ProgressCallback lpPrgressCallback, SusieData lData) {
  return ifzvk::GetPicture(buf, len, flag, pHBInfo, pHBm, lpPrgressCallback, lData);
}

ZVK_EXPORT int WINAPI GetPreview(LPSTR buf, SusieLen len, SusieFlag flag, HLOCAL* pHBInfo, HLOCAL* pHBm,
                                 ProgressCallback lpPrgressCallback, SusieData lData) {
  return ifzvk::GetPreview(buf, len, flag, pHBInfo, pHBm, lpPrgressCallback, lData);
}

#ifdef ZVK_WIDE_CALLS
int WINAPI GetPluginInfoW(int infono, LPWSTR buf, int buflen) { return ifzvk::GetPluginInfoW(infono, buf, buflen); }

int WINAPI IsSupportedW(LPWSTR filename, SusieHandleOrAddress dw) { return ifzvk::IsSupported(filename, dw); }

int WINAPI GetPictureInfoW(LPWSTR buf, SusieLen len, SusieFlag flag, PictureInfo* lpInfo) {
  return ifzvk::GetPictureInfo(buf, len, flag, lpInfo);
}

int WINAPI GetPictureW(LPWSTR buf, SusieLen len, SusieFlag flag, HLOCAL* pHBInfo, HLOCAL* pHBm,
                       ProgressCallback lpPrgressCallback, SusieData lData) {
  return ifzvk::GetPicture(buf, len, flag, pHBInfo, pHBm, lpPrgressCallback, lData);
}

int WINAPI GetPreviewW(LPWSTR buf, SusieLen len, SusieFlag flag, HLOCAL* pHBInfo, HLOCAL* pHBm,
                       ProgressCallback lpPrgressCallback, SusieData lData) {
  return ifzvk::GetPreview(buf, len, flag, pHBInfo, pHBm, lpPrgressCallback, lData);
}
#endif

#ifdef _WIN32
// When a host unloads the module with FreeLibrary (reserved is null; at process
// exit it is not), the statically linked C++ runtime would keep its emergency
// exception pool for good: a viewer that loads and unloads plug-ins as it goes
// would lose it every time.
BOOL WINAPI DllMain(HINSTANCE /*instance*/, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) __gnu_cxx::__freeres();
  return TRUE;
}
#endif

}  // extern "C"
