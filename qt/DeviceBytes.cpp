#include "qt/DeviceBytes.h"

#include <QIODevice>

#include "document/ReadUpTo.h"

namespace ifzvk {

bool ReadWholeDevice(QIODevice& device, std::uint64_t limit, std::vector<unsigned char>& bytes) {
  // An error ends the reading like the device's end does.
  const auto read = [&device](unsigned char* destination, std::uint64_t count) -> std::int64_t {
    return std::max<qint64>(device.read(reinterpret_cast<char*>(destination), static_cast<qint64>(count)), 0);
  };
  return ReadUpTo(limit, bytes, read) == ReadEnd::Whole;
}

}  // namespace ifzvk
