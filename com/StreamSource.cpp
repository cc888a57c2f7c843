#include "com/StreamSource.h"

#include <algorithm>
#include <climits>

namespace qoru {

bool StreamPosition(IStream& stream, std::uint64_t& position) noexcept {
  ULARGE_INTEGER at{};
  if (FAILED(stream.Seek(LARGE_INTEGER{}, STREAM_SEEK_CUR, &at))) return false;
  position = at.QuadPart;
  return true;
}

CStreamSource::CStreamSource(IStream& stream, std::uint64_t start) noexcept
    : stream_(stream), start_(start), seekable_(StreamPosition(stream, at_)) {
  if (!seekable_) start_ = at_ = 0;  // offsets count from where the stream is
}

std::int64_t CStreamSource::Read(std::uint64_t offset, unsigned char* destination, std::size_t count) {
  if (offset > UINT64_MAX - start_ || start_ + offset > static_cast<std::uint64_t>(LLONG_MAX))
    return Fail(STG_E_INVALIDFUNCTION);
  const std::uint64_t wanted = start_ + offset;
  if (wanted != at_) {
    if (!seekable_) return Fail(E_UNEXPECTED);  // a forward-only source is asked only in order
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(wanted);
    const HRESULT sought = stream_.Seek(to, STREAM_SEEK_SET, nullptr);
    if (FAILED(sought)) return Fail(sought);
    at_ = wanted;
  }
  // One Read call takes a ULONG; the lookup asks again for the rest.
  const ULONG asked = static_cast<ULONG>(std::min<std::size_t>(count, 1u << 30));
  ULONG got = 0;
  const HRESULT result = stream_.Read(destination, asked, &got);
  if (FAILED(result)) return Fail(result);
  got = std::min(got, asked);  // a stream that claims more than it was asked for is not believed
  at_ += got;
  return got;
}

}  // namespace qoru
