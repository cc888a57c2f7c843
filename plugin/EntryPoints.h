// The calls of the plug-in interface: the five of every module, and in the
// 64-bit Windows module their wide-character forms. The module exports them
// under their plain names (plugin/Exports.cpp); the tests call them here
// directly.
#pragma once

#include <cstddef>

#include "document/Container.h"
#include "plugin/Susie.h"

namespace ifzvk {

int GetPluginInfo(int infono, LPSTR buf, int buflen);
int IsSupported(LPCSTR filename, SusieHandleOrAddress dw);
int GetPictureInfo(LPCSTR buf, SusieLen len, SusieFlag flag, PictureInfo* lpInfo);
int GetPicture(LPCSTR buf, SusieLen len, SusieFlag flag, HLOCAL* pHBInfo, HLOCAL* pHBm,
               ProgressCallback lpPrgressCallback, SusieData lData);
int GetPreview(LPCSTR buf, SusieLen len, SusieFlag flag, HLOCAL* pHBInfo, HLOCAL* pHBm,
               ProgressCallback lpPrgressCallback, SusieData lData);

#ifdef ZVK_WIDE_CALLS
int GetPluginInfoW(int infono, LPWSTR buf, int buflen);  // the length in wide characters
int IsSupportedW(LPCWSTR filename, SusieHandleOrAddress dw);
int GetPictureInfoW(LPCWSTR buf, SusieLen len, SusieFlag flag, PictureInfo* lpInfo);
int GetPictureW(LPCWSTR buf, SusieLen len, SusieFlag flag, HLOCAL* pHBInfo, HLOCAL* pHBm,
                ProgressCallback lpPrgressCallback, SusieData lData);
int GetPreviewW(LPCWSTR buf, SusieLen len, SusieFlag flag, HLOCAL* pHBInfo, HLOCAL* pHBm,
                ProgressCallback lpPrgressCallback, SusieData lData);
#endif

ResultCode FillPictureInfo(PictureInfo* info);

}  // namespace ifzvk
