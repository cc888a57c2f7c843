// A document in the blob ImageMagick opened for an image being read: a file,
// a block in memory (BlobToImage, Imagick's readImageBlob), a compressed file
// that ImageMagick inflates as it reads, or standard input.
#pragma once

#include <cstddef>
#include <cstdint>

#include "document/Source.h"
#include "magick/BlobCalls.h"

namespace qoru {

// Seekable when ImageMagick can seek the blob (IsBlobSeekable: a file or a
// block; never standard input, not even one redirected from a file, nor a
// pipe); a forward-only blob is read once, in order.
class CBlobSource final : public CDocumentSource {
 public:
  // The document starts where the blob stands now.
  explicit CBlobSource(Image* image);
  bool CanSeek() const override { return seekable_; }
  std::int64_t Read(std::uint64_t offset, unsigned char* destination, std::size_t count) override;

 private:
  std::int64_t Answer(ssize_t got) const;

  Image* image_;
  bool seekable_;
  std::uint64_t start_ = 0;  // the blob's offset of the document's first byte, when seekable
};

}  // namespace qoru
