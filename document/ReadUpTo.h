// Reads a document from a source that hands out its bytes piece by piece (a
// COM stream, a Qt device) into memory. The block grows only as bytes really
// arrive: nothing the source or the document claims sizes it, so a source
// that promises much and delivers little costs little.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace ifzvk {

enum class ReadEnd { Whole, TooLarge, Failed };

// Fills bytes with everything the source gives, up to its end: Whole. More
// than limit bytes: TooLarge, with at most limit + 1 of them read. The source,
// read(destination, count), answers how many bytes it put there, 0 at its end,
// or a negative number to stop: Failed. Throws std::bad_alloc when the block
// cannot grow.
template <typename Source>
ReadEnd ReadUpTo(std::uint64_t limit, std::vector<unsigned char>& bytes, Source&& read) {
  constexpr std::uint64_t kPieceBytes = 64 * 1024;
  bytes.clear();
  for (;;) {
    const std::uint64_t held = bytes.size();
    if (held > limit) return ReadEnd::TooLarge;
    // One byte past the limit is enough to know the document is too large
    // (written so that no limit can make it overflow).
    const std::uint64_t piece = std::min(kPieceBytes - 1, limit - held) + 1;
    bytes.resize(static_cast<std::size_t>(held + piece));  // grows geometrically
    const std::int64_t got = read(bytes.data() + held, piece);
    bytes.resize(static_cast<std::size_t>(held + static_cast<std::uint64_t>(got > 0 ? got : 0)));
    if (got < 0) return ReadEnd::Failed;
    if (got == 0) return ReadEnd::Whole;
  }
}

}  // namespace ifzvk
