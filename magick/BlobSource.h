// A document in the blob ImageMagick opened for an image being read: a file,
// a block in memory (BlobToImage, Imagick's readImageBlob), a compressed file
// that ImageMagick inflates as it reads, or standard input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "document/Source.h"
#include "magick/BlobCalls.h"

namespace qoru {

// Seekable when ImageMagick can seek the blob (IsBlobSeekable: a file or a
// block; never standard input, not even one redirected from a file, nor a
// pipe). The coder reads the document twice from its first byte, once for
// the size the description states and once for the preview, so a
// forward-only blob keeps what the first lookup read (the header and the XML
// section, within the XML section's limit) and hands it out again after
// Rewind.
class CBlobSource final : public CDocumentSource {
 public:
  // The document starts where the blob stands now.
  explicit CBlobSource(Image* image);
  bool CanSeek() const override { return seekable_; }
  std::int64_t Read(std::uint64_t offset, unsigned char* destination, std::size_t count) override;
  // The next lookup starts again at the document's first byte.
  void Rewind() { keeping_ = false; }

 private:
  std::int64_t Answer(ssize_t got) const;

  Image* image_;
  bool seekable_;
  std::uint64_t start_ = 0;  // the blob's offset of the document's first byte, when seekable
  std::uint64_t read_ = 0;   // how far a forward-only blob has been read
  bool keeping_ = true;
  std::vector<unsigned char> kept_;  // a forward-only blob's bytes from the first lookup
};

}  // namespace qoru
