#include "document/Source.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace qoru {

std::int64_t CMemorySource::Read(std::uint64_t offset, unsigned char* destination, std::size_t count) {
  if (offset >= length_) return 0;
  const std::size_t take = std::min<std::uint64_t>(count, length_ - offset);
  std::memcpy(destination, data_ + offset, take);
  return static_cast<std::int64_t>(take);
}

}  // namespace qoru

namespace ifzvk {
namespace {

// The most one read asks for: the XML section and the preview's data come in
// pieces of this size.
constexpr std::size_t kPieceBytes = 64 * 1024;
// The least a read of a seekable source asks for: one read then covers the
// headers of many small records, while the data of a large one are still
// seeked over.
constexpr std::size_t kReadAheadBytes = 4 * 1024;

// Hands the source's answer to the scan.
void Deliver(qoru::CPreviewScan& scan, std::uint64_t offset, const unsigned char* piece, std::int64_t got,
             std::size_t asked) {
  if (got < 0) return scan.Fail();
  if (got == 0) return scan.End();
  scan.Give(offset, piece, std::min<std::uint64_t>(static_cast<std::uint64_t>(got), asked));
}

// A seekable source is read where the scan needs its next bytes.
void ScanSeeking(qoru::CDocumentSource& source, qoru::CPreviewScan& scan, unsigned char* piece) {
  while (!scan.Finished()) {
    const std::uint64_t offset = scan.NextOffset();
    const std::uint64_t ahead = std::min<std::uint64_t>(scan.UsefulCount(), kPieceBytes);
    const auto asked = static_cast<std::size_t>(
        std::max<std::uint64_t>(std::min<std::uint64_t>(std::max(scan.NextCount(), kReadAheadBytes), ahead), 1));
    Deliver(scan, offset, piece, source.Read(offset, piece, asked), asked);
  }
}

// A forward-only source is read in order; what lies before the bytes the
// scan needs is read in pieces and dropped.
void ScanForward(qoru::CDocumentSource& source, qoru::CPreviewScan& scan, unsigned char* piece) {
  std::uint64_t position = 0;
  while (!scan.Finished()) {
    const std::uint64_t next = scan.NextOffset();
    const std::uint64_t wanted = position < next ? next - position : scan.NextCount();
    const std::size_t asked = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, kPieceBytes));
    const std::int64_t got = source.Read(position, piece, asked);
    Deliver(scan, position, piece, got, asked);
    if (got > 0) position += std::min<std::uint64_t>(static_cast<std::uint64_t>(got), asked);
  }
}

}  // namespace

PreviewProblem ReadDocumentPreview(qoru::CDocumentSource& source, qoru::CImage32& image,
                                   const PreviewRequest& request, StatedSize* stated) noexcept {
  if (stated != nullptr) *stated = StatedSize{};
  try {
    qoru::CPreviewScan scan(request);
    std::vector<unsigned char> piece(kPieceBytes);
    if (source.CanSeek()) {
      ScanSeeking(source, scan, piece.data());
    } else {
      ScanForward(source, scan, piece.data());
    }
    if (stated != nullptr) *stated = scan.Stated();
    if (scan.Problem() == PreviewProblem::None && !request.statedSizeOnly) scan.TakePreview(image);
    return scan.Problem();
  } catch (...) {  // the scan's state or the piece could not be had
    return PreviewProblem::OutOfMemory;
  }
}

}  // namespace ifzvk
