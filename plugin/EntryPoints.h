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
#ifdef ZVK_WIDE_CALLS
int GetPluginInfoW(int infono, LPWSTR buf, int buflen);  // the length in wide characters
#endif

// The file's name is never read, whatever its characters.
int IsSupported(const void* filename, SusieHandleOrAddress dw);

// Char is char for the five calls, WCHAR for the wide forms.
template <typename Char>
int GetPictureInfo(const Char* buf, SusieLen len, SusieFlag flag, PictureInfo* lpInfo);
template <typename Char>
int GetPicture(const Char* buf, SusieLen len, SusieFlag flag, HLOCAL* pHBInfo, HLOCAL* pHBm,
               ProgressCallback lpPrgressCallback, SusieData lData);
template <typename Char>
int GetPreview(const Char* buf, SusieLen len, SusieFlag flag, HLOCAL* pHBInfo, HLOCAL* pHBm,
               ProgressCallback lpPrgressCallback, SusieData lData) {
  return GetPicture(buf, len, flag, pHBInfo, pHBm, lpPrgressCallback, lData);
}

ResultCode FillPictureInfo(PictureInfo* info);

}  // namespace ifzvk
