#include "com/DocumentStream.h"

#include "document/Container.h"
#include "document/ReadUpTo.h"

namespace qoru {
namespace {

bool ClaimsMoreThan(IStream& stream, std::uint64_t limit) {
  STATSTG status{};
  return SUCCEEDED(stream.Stat(&status, STATFLAG_NONAME)) && status.cbSize.QuadPart > limit;
}

}  // namespace

HRESULT ReadWholeDocument(IStream& stream, std::uint64_t limit, std::vector<unsigned char>& bytes) noexcept {
  bytes.clear();
  if (ClaimsMoreThan(stream, limit)) return HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
  HRESULT failure = S_OK;
  std::uint64_t held = 0;
  bool ended = false;  // S_FALSE: fewer bytes than asked, the stream's end
  const auto read = [&](unsigned char* destination, std::uint64_t count) -> std::int64_t {
    if (ended) return 0;
    ULONG got = 0;
    const HRESULT result = stream.Read(destination, static_cast<ULONG>(count), &got);
    if (FAILED(result)) {
      failure = result;
      return -1;
    }
    ended = result == S_FALSE;
    const std::uint64_t before = held;
    held += std::min<std::uint64_t>(got, count);
    // The magic decides as soon as it has arrived, so that a large foreign
    // file is not read through.
    constexpr std::size_t kMagicBytes = sizeof ifzvk::kDocumentMagic;
    if (before < kMagicBytes && held >= kMagicBytes && !ifzvk::HasDocumentMagic(destination - before)) {
      failure = HRESULT_FROM_WIN32(ERROR_BAD_FORMAT);
      return -1;
    }
    return static_cast<std::int64_t>(held - before);
  };
  try {
    switch (ifzvk::ReadUpTo(limit, bytes, read)) {
      case ifzvk::ReadEnd::Whole: return S_OK;
      case ifzvk::ReadEnd::TooLarge: return HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
      case ifzvk::ReadEnd::Failed: break;
    }
    return failure;
  } catch (...) {  // the block cannot grow: no memory, or beyond what a vector may hold
    bytes.clear();
    return E_OUTOFMEMORY;
  }
}

}  // namespace qoru
