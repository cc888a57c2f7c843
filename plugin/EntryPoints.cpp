#include "plugin/EntryPoints.h"

#include <cstdint>
#include <limits>

#include "document/Limits.h"
#include "platform/Memory.h"
#include "plugin/Bitmap.h"
#include "plugin/version.h"

namespace ifzvk {
namespace {

const char* const kPluginInfo[] = {
    "00IN",                // interface version and kind: image input
    ZVK_PRODUCT_NAME,      // name and version
    "*.zvk",               // file pattern
    "zorvik (*.zvk)",      // file type as the user sees it
};
constexpr int kPluginInfoCount = 4;

// A file the request opened, closed on every way out.
class COpenFile {
 public:
  explicit COpenFile(HANDLE handle) : handle_(handle) {}
  ~COpenFile() {
    if (IsOpen()) CloseHandle(handle_);
  }
  COpenFile(const COpenFile&) = delete;
  COpenFile& operator=(const COpenFile&) = delete;

  bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE Get() const { return handle_; }

 private:
  HANDLE handle_;
};

HANDLE CreateForReading(LPCSTR name) {
  return CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
}
#ifdef ZVK_WIDE_CALLS
HANDLE CreateForReading(LPCWSTR name) {
  return CreateFileW(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
}
#endif

// Only a file on disk is read: a pipe or a device could keep the call
// waiting for ever. Natively CreateFileA opens regular files alone, without
// waiting on what it refuses.
template <typename Char>
HANDLE OpenForReading(const Char* name) {
  const HANDLE file = CreateForReading(name);
  if (file == INVALID_HANDLE_VALUE || GetFileType(file) == FILE_TYPE_DISK) return file;
  CloseHandle(file);
  return INVALID_HANDLE_VALUE;
}

// Positions the file at the host's offset. Without a high part SetFilePointer
// reaches at most 2^31 - 1, so INVALID_SET_FILE_POINTER is always a failure,
// even when the offset asked for happens to have the same value.
bool SeekTo(HANDLE file, ULONG_PTR offset) {
  const DWORD position = SetFilePointer(file, static_cast<LONG>(offset), nullptr, FILE_BEGIN);
  return position != INVALID_SET_FILE_POINTER && position == offset;
}

// The whole file size, 4 GiB and more included.
bool FileSize(HANDLE file, std::uint64_t& size) {
  LARGE_INTEGER value;
  if (!GetFileSizeEx(file, &value) || value.QuadPart < 0) return false;
  size = static_cast<std::uint64_t>(value.QuadPart);
  return true;
}

// One document block holds at most this much: one ReadFile call counts in
// 32 bits, and a 32-bit build cannot address more either.
static_assert(limits::kMaxDocumentBytes <= std::numeric_limits<DWORD>::max() &&
                  limits::kMaxDocumentBytes <= std::numeric_limits<SIZE_T>::max(),
              "a document block is read in one call");

// The whole document from `offset` to the end of the file, in one fixed block.
struct DocumentImage {
  HLOCAL block = nullptr;
  DWORD length = 0;
};

template <typename Char>
ResultCode LoadDocumentImage(const Char* name, ULONG_PTR offset, DocumentImage& image) {
  const COpenFile file(OpenForReading(name));
  if (!file.IsOpen()) return FileReadError;
  std::uint64_t size = 0;
  if (!FileSize(file.Get(), size)) return FileReadError;
  if (offset > size || size - offset < kDocumentHeaderSize) return UnknownFormat;
  if (!SeekTo(file.Get(), offset)) return FileReadError;
  // A document that no block can hold is refused before anything is read.
  if (size - offset > limits::kMaxDocumentBytes) return OutOfMemory;
  const auto available = static_cast<DWORD>(size - offset);
  HLOCAL block = sys::AllocLocal(LMEM_FIXED, available);
  if (block == nullptr) return OutOfMemory;
  DWORD got = 0;
  if (!ReadFile(file.Get(), block, available, &got, nullptr) || got != available) {
    sys::FreeLocal(block);
    return FileReadError;
  }
  image.block = block;
  image.length = available;
  return Success;
}

// The first 20 bytes of the document at `offset` in the file, into header.
template <typename Char>
ResultCode ReadDocumentHeader(const Char* name, ULONG_PTR offset, unsigned char (&header)[kDocumentHeaderSize]) {
  const COpenFile file(OpenForReading(name));
  if (!file.IsOpen()) return FileReadError;
  if (!SeekTo(file.Get(), offset)) return FileReadError;
  DWORD got = 0;
  if (!ReadFile(file.Get(), header, sizeof header, &got, nullptr)) return FileReadError;
  return got == sizeof header ? Success : UnknownFormat;
}

// IsSupported: the file's name is never looked at. A value below 0x10000 is
// a file handle, anything else the address of the file's first bytes in the
// host's memory.
int JudgeFirstBytes(SusieHandleOrAddress dw) {
  if ((dw & ~static_cast<SusieHandleOrAddress>(0xFFFF)) != 0)
    return HasDocumentMagic(reinterpret_cast<const unsigned char*>(dw)) ? 1 : 0;

  unsigned char header[kDocumentHeaderSize];
  DWORD got = 0;
  if (!ReadFile(reinterpret_cast<HANDLE>(dw), header, sizeof header, &got, nullptr)) return 0;
  if (got < sizeof kDocumentMagic) return 0;
  return HasDocumentMagic(header) ? 1 : 0;
}

}  // namespace

template <typename Char>
int GetPictureInfo(const Char* buf, SusieLen len, SusieFlag flag, PictureInfo* lpInfo) {
  const auto count = static_cast<ULONG_PTR>(len);
  unsigned char header[kDocumentHeaderSize];
  const unsigned char* bytes = header;
  if (IsMemoryMode(flag)) {
    if (count < kDocumentHeaderSize) return UnknownFormat;
    bytes = reinterpret_cast<const unsigned char*>(buf);
  } else {
    const ResultCode read = ReadDocumentHeader(buf, count, header);
    if (read != Success) return read;
  }
  if (!HasDocumentMagic(bytes)) return UnknownFormat;
  return FillPictureInfo(lpInfo);
}

namespace {

// The picture request itself; GetPicture adds what the host is promised on
// failure.
template <typename Char>
ResultCode MakePicture(const Char* buf, SusieLen len, SusieFlag flag, HLOCAL* pHBInfo, HLOCAL* pHBm,
                       ProgressCallback lpPrgressCallback, SusieData lData) {
  const auto count = static_cast<ULONG_PTR>(len);
  if (IsMemoryMode(flag)) {
    if (count < kDocumentHeaderSize) return UnknownFormat;
    const auto* document = reinterpret_cast<const unsigned char*>(buf);
    if (!HasDocumentMagic(document)) return UnknownFormat;
    return BuildBitmap(document, count, pHBInfo, pHBm, lpPrgressCallback, lData);
  }

  DocumentImage image;
  const ResultCode loaded = LoadDocumentImage(buf, count, image);
  if (loaded != Success) return loaded;
  const auto* document = static_cast<const unsigned char*>(image.block);
  const ResultCode result = HasDocumentMagic(document)
                                ? BuildBitmap(document, image.length, pHBInfo, pHBm, lpPrgressCallback, lData)
                                : UnknownFormat;
  sys::FreeLocal(image.block);
  return result;
}

}  // namespace

template <typename Char>
int GetPicture(const Char* buf, SusieLen len, SusieFlag flag, HLOCAL* pHBInfo, HLOCAL* pHBm,
               ProgressCallback lpPrgressCallback, SusieData lData) {
  const int result = MakePicture(buf, len, flag, pHBInfo, pHBm, lpPrgressCallback, lData);
  // After a memory failure, whichever block it was, the host finds no handle.
  if (result == OutOfMemory || result == MemoryError) *pHBInfo = *pHBm = nullptr;
  return result;
}

ResultCode FillPictureInfo(PictureInfo* info) {
  // The same record for every document: the real size reaches the host only
  // in the bitmap header that GetPicture returns.
  info->left = 0;
  info->top = 0;
  info->width = 1;
  info->height = 1;
  info->x_density = 0;
  info->y_density = 0;
  info->colorDepth = 24;
#if UINTPTR_MAX > 0xFFFFFFFFu
  info->padding[0] = info->padding[1] = 0;
#endif
  info->hInfo = nullptr;
  return Success;
}

int GetPluginInfo(int infono, LPSTR buf, int buflen) {
  if (infono < 0 || infono >= kPluginInfoCount) return 0;
  if (buflen <= 0) return 0;  // no room even for the terminator: buf is not touched
  lstrcpynA(buf, kPluginInfo[infono], buflen);
  return lstrlenA(buf);
}

int IsSupported(const void* /*filename*/, SusieHandleOrAddress dw) { return JudgeFirstBytes(dw); }

template int GetPictureInfo(const char*, SusieLen, SusieFlag, PictureInfo*);
template int GetPicture(const char*, SusieLen, SusieFlag, HLOCAL*, HLOCAL*, ProgressCallback, SusieData);

#ifdef ZVK_WIDE_CALLS
int GetPluginInfoW(int infono, LPWSTR buf, int buflen) {
  if (infono < 0 || infono >= kPluginInfoCount) return 0;
  if (buflen <= 0) return 0;
  // The strings are ASCII: each character widens as it is.
  const char* text = kPluginInfo[infono];
  int length = 0;
  for (; length < buflen - 1 && text[length] != '\0'; ++length) buf[length] = static_cast<WCHAR>(text[length]);
  buf[length] = L'\0';
  return length;
}

template int GetPictureInfo(const WCHAR*, SusieLen, SusieFlag, PictureInfo*);
template int GetPicture(const WCHAR*, SusieLen, SusieFlag, HLOCAL*, HLOCAL*, ProgressCallback, SusieData);
#endif

}  // namespace ifzvk
