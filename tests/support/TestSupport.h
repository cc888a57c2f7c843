// Small helpers shared by the tests: files, a private working folder, the
// fault seam and the host's side of the two bitmap blocks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/FaultSeams.h"
#include "plugin/Susie.h"
#include "tools/host/WorkDir.h"

namespace ifzvk::test {

using Bytes = std::vector<unsigned char>;

// What GetPluginInfo answers for infono 0 to 3.
inline constexpr const char* kPluginInfo[] = {"00IN", "zorvik plugin 1.01", "*.zvk", "zorvik (*.zvk)"};

Bytes BytesOf(const std::string& text);
// The smallest accepted document: magic, reserved bytes, both section sizes 0.
Bytes MinimalDocument();
void WriteFileBytes(const std::string& path, const Bytes& bytes);
bool ReadFileBytes(const std::string& path, Bytes& bytes);
bool FileExists(const std::string& path);

// Makes a FIFO of that name; false where none can be made.
bool MakeFifo(const std::string& name);
#ifdef _WIN32
// Runs a Unix shell command under Wine, which starts Unix programs without a
// process to wait for: the command, then a mark "made" the call waits for.
bool RunUnix(const std::string& command);
#endif

// The host's private working folder, entered for the object's lifetime; a
// folder that cannot be made fails the test.
class CScopedWorkDir : public tools::CPrivateWorkDir {
 public:
  CScopedWorkDir();
};

// Clears every injected fault when the test ends, whatever happened.
struct FaultGuard {
  FaultGuard() { sys::ClearFaults(); }
  ~FaultGuard() { sys::ClearFaults(); }
};

// The host's side of GetPicture: the two handles, locked for reading and
// released with LocalFree at the end.
struct HostBitmap {
  HLOCAL info = nullptr;
  HLOCAL bits = nullptr;
  ~HostBitmap() { Release(); }
  void Release();
  // The header and bits as bytes (empty when a handle is null).
  Bytes InfoBytes() const;
  Bytes BitsBytes(std::size_t count) const;
  std::int32_t Width() const;
  std::int32_t Height() const;
  // The pixels unlike `pixels` (0x??RRGGBB, rows from the top) in the bits
  // block's bottom-up rows of blue, green, red, and the bytes of the rows'
  // padding to 4 bytes that are not zero; -1 for a picture of another size, or
  // fewer pixels than it takes.
  int Mismatches(int width, int height, const std::vector<std::uint32_t>& pixels) const;
};

}  // namespace ifzvk::test
