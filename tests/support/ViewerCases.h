// Documents the viewer plug-ins' tests share: broken and hostile ones that no
// viewer may show, and pictures of distinct pixels for readers on several
// threads. Free of TestSupport.h's Windows-style names, for tests that include
// GLib or Qt.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ifzvk::test {

using Bytes = std::vector<unsigned char>;

struct BrokenDocument {
  const char* title;
  Bytes bytes;
  const char* reason;  // why it has no usable preview; null: not a zorvik document at all
};

std::vector<BrokenDocument> BrokenDocuments();

// A document and the pixels its preview holds, rows from the top, 0x??RRGGBB
// (bits 24-31 mean nothing and are set in the made ones).
struct PictureDocument {
  Bytes bytes;
  int width;
  int height;
  std::vector<std::uint32_t> pixels;
};

// Every pixel distinct within the picture and from other seeds' pictures.
PictureDocument MadePicture(int width, int height, std::uint32_t seed);
// The sample's stored preview, then made pictures of odd sizes and shapes.
std::vector<PictureDocument> PictureDocuments(const std::string& samplePath);

// A document whose preview's record follows a stored record of `zeros` zero
// bytes (below 2 GiB), and the bin section `trailingZeros` more, made as it is
// read so that no test holds the zeros: head, the zeros, tail, the trailing
// zeros. A host that reads only what the preview needs reads about as much of
// it as of picture.bytes, the same document without the large record.
struct LargeRecordDocument {
  PictureDocument picture;
  Bytes head;  // the header, the XML section and the large record's header
  std::uint64_t zeros;
  Bytes tail;  // the preview's record
  std::uint64_t trailingZeros;
  std::uint64_t Size() const { return head.size() + zeros + tail.size() + trailingZeros; }
  // Copies up to count bytes from offset on and answers how many: fewer only
  // at the document's end.
  std::size_t Read(std::uint64_t offset, unsigned char* destination, std::size_t count) const;
};

LargeRecordDocument LargeRecordBeforePreview(std::uint32_t zeros, std::uint64_t trailingZeros = 0);

// Two documents that read alike to the XML scan and to TinyXML under the "C"
// character classes, and apart wherever 0xA0 is white space (code page 1252
// and others, once a host calls setlocale): the first hides 200,000 nested
// elements behind a declaration whose unquoted encoding would then read as
// UTF-8, the second holds 50,000 attributes where the scan sees one. Both
// show their 4 x 3 preview.
std::vector<PictureDocument> LocaleTraps();

// Runs the work on a thread with a 256 KiB stack, as a host's worker may have.
void OnSmallStack(const std::function<void()>& work);

// Runs check(thread, round) for `rounds` rounds on each of `threads` threads
// at once, as hosts that read ahead do: the number of rounds that failed it.
int FailedRounds(std::size_t threads, std::size_t rounds, const std::function<bool(std::size_t, std::size_t)>& check);

}  // namespace ifzvk::test
