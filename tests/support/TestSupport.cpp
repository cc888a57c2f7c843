/*
 * Provides file helpers and FIFO creation: mkfifo natively, a Unix shell under Wine. Also a work
 * folder that reports failure to gtest, and the host's side of the bitmap blocks. HostBitmap
 * copies its blocks out under a lock and compares their bottom-up rows with expected top-down
 * pixels.
 */
#include "support/TestSupport.h"

#include "plugin/Dib.h"
#include "tools/host/PluginModule.h"

#include <cstring>
#include <filesystem>
#ifndef _WIN32
#include <sys/stat.h>
#endif
#include <fstream>
#include <iterator>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace ifzvk::test {

Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes MinimalDocument() {
  Bytes bytes = BytesOf("zorvixa");
  // The seven magic letters are followed by zero bytes up to 20.
  bytes.resize(20, 0);
  return bytes;
}

void WriteFileBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool ReadFileBytes(const std::string& path, Bytes& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool FileExists(const std::string& path) {
  std::error_code error;
  return fs::exists(path, error);
}

#ifdef _WIN32
bool RunUnix(const std::string& command) {
  // The shell creates "made" in the working folder only if the command succeeds.
  std::string commandLine = "sh -c \"" + command + " && : > made\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // Under Wine, drive Z: maps the Unix root.
  if (!CreateProcessA("Z:\\bin\\sh", &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process))
    return false;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  // CreateProcessA returns without waiting, so the mark is polled up to 100 times, 50 ms apart,
  // about 5 s in all.
  for (int tries = 0; tries < 100 && !FileExists("made"); ++tries) Sleep(50);
  return FileExists("made");
}

bool MakeFifo(const std::string& name) { return RunUnix("mkfifo " + name); }
#else
bool MakeFifo(const std::string& name) { return ::mkfifo(name.c_str(), 0600) == 0; }
#endif

CScopedWorkDir::CScopedWorkDir() {
  if (!Enter()) ADD_FAILURE() << "no private working folder: " << Error();
}

void HostBitmap::Release() {
  tools::FreeBlock(info);
  tools::FreeBlock(bits);
  // The handles are nulled, so the destructor's Release after an explicit one frees nothing twice.
  info = bits = nullptr;
}

namespace {
Bytes CopyBlock(HLOCAL handle, std::size_t count) {
  if (handle == nullptr) return {};
  // A null handle or a failed lock gives empty bytes; otherwise count bytes are copied while the
  // block is locked.
  const auto* start = static_cast<const unsigned char*>(tools::LockBlock(handle));
  if (start == nullptr) return {};
  Bytes bytes(start, start + count);
  tools::UnlockBlock(handle);
  return bytes;
}

std::int32_t Int32At(const Bytes& bytes, std::size_t offset) {
  std::int32_t value = 0;
  // Fewer than offset + 4 bytes gives 0.
  if (bytes.size() >= offset + 4) std::memcpy(&value, bytes.data() + offset, 4);
  return value;
}
}  // namespace

Bytes HostBitmap::InfoBytes() const { return CopyBlock(info, sizeof(BITMAPINFOHEADER)); }
Bytes HostBitmap::BitsBytes(std::size_t count) const { return CopyBlock(bits, count); }
// biWidth lies at offset 4 and biHeight at offset 8 of the BITMAPINFOHEADER.
std::int32_t HostBitmap::Width() const { return Int32At(InfoBytes(), 4); }
std::int32_t HostBitmap::Height() const { return Int32At(InfoBytes(), 8); }

int HostBitmap::Mismatches(int width, int height, const std::vector<std::uint32_t>& pixels) const {
  if (Width() != width || Height() != height ||
      pixels.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
    return -1;
  // The bytes from 3 * width up to the stride are padding. For example, width 17 gives 51 bytes of
  // pixels and one padding byte per row.
  const std::size_t stride = BitmapStride(width);
  const Bytes rows = BitsBytes(stride * static_cast<std::size_t>(height));
  int mismatches = 0;
  for (int y = 0; y < height; ++y) {
    // Row y from the top is stored at height - 1 - y. With height 2, the top row is stored second.
    const unsigned char* row = rows.data() + static_cast<std::size_t>(height - 1 - y) * stride;
    for (int x = 0; x < width; ++x) {
      const std::uint32_t pixel = pixels[static_cast<std::size_t>(y) * width + x];
      // The stored bytes are compared with the pixel's low byte (blue), then green, then red; the
      // top byte is ignored.
      mismatches += row[3 * x] != (pixel & 0xFF) || row[3 * x + 1] != ((pixel >> 8) & 0xFF) ||
                    row[3 * x + 2] != ((pixel >> 16) & 0xFF);
    }
    for (std::size_t i = 3 * static_cast<std::size_t>(width); i < stride; ++i) mismatches += row[i] != 0;
  }
  return mismatches;
}

}  // namespace ifzvk::test
