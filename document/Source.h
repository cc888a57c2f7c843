// A document read where it lies. The preview needs only the header, the XML
// section, the header of each record up to the preview's and that record's
// data: about the same few kilobytes whatever the document's size. A source
// hands out bytes at an offset; the lookup seeks over the data of every other
// record when the source can seek, and otherwise reads them and drops them,
// so that its memory is the XML section and the preview's record either way.
// Bytes after the bin section are never asked for.
//
// The lookup gives for every document the answer ReadDocumentPreview gives
// for the same bytes in one block (document/Preview.h): the same picture, or
// the same PreviewProblem.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "document/Preview.h"
#include "image/Image32.h"

namespace qoru {

// The bytes of one document as a host reaches them: a file descriptor, a
// HANDLE, an IStream, a QIODevice, a block in memory. Offsets count from the
// document's first byte, its magic.
class CDocumentSource {
 public:
  virtual ~CDocumentSource() = default;

  // True when Read may be asked for any offset. A forward-only source is only
  // ever asked for the offset just after the last byte it gave.
  virtual bool CanSeek() const = 0;

  // Puts at most count (> 0) bytes of the document from `offset` on at
  // destination and answers how many: at least 1 unless the document ends at
  // `offset` (0), or negative when the source fails. Fewer than count is not
  // the end; the lookup asks again.
  virtual std::int64_t Read(std::uint64_t offset, unsigned char* destination, std::size_t count) = 0;
};

// A document already in memory, read in place.
class CMemorySource final : public CDocumentSource {
 public:
  CMemorySource(const unsigned char* data, std::size_t length) : data_(data), length_(length) {}
  bool CanSeek() const override { return true; }
  std::int64_t Read(std::uint64_t offset, unsigned char* destination, std::size_t count) override;

 private:
  const unsigned char* data_;
  std::size_t length_;
};

class CPreviewScan;

}  // namespace qoru

namespace ifzvk {

// The preview's size as the XML section states it; 0 x 0 until it is read.
struct StatedSize {
  int width = 0;
  int height = 0;
};

// What a host asks of the lookup beyond the preview itself (libspng-style
// caller-set limits: a stated size over them costs nothing but the reading
// of the description).
struct PreviewRequest {
  // Largest width x height x 4 bytes the host takes; a preview that states
  // more is refused with PreviewProblem::OverHostLimit before any record is
  // read.
  std::uint64_t maxPreviewBytes = UINT64_MAX;
  // Stops once the description has stated the preview's size: no record is
  // read and the image is left alone; None means the size was stated.
  bool statedSizeOnly = false;
  // A host whose limits are more than a byte count (a picture library's
  // width, height, area and memory limits) is asked acceptSize(host, stated
  // size) once the size has passed maxPreviewBytes, before any record is
  // read: false refuses the preview with PreviewProblem::OverHostLimit. The
  // same lookup then goes on to the preview, so a forward-only source is
  // read once.
  bool (*acceptSize)(void* host, StatedSize stated) = nullptr;
  void* host = nullptr;
};

// Fills the image with the preview of the document the source holds and
// answers None, or answers why there is none, as ReadDocumentPreview does for
// the same bytes in one block; PreviewProblem::ReadFailed when the source
// fails. *stated, when given, receives the size the description states once
// it has been read (also when a later step fails, and when the host's limit
// refuses it). The image's size means nothing after a problem.
PreviewProblem ReadDocumentPreview(qoru::CDocumentSource& source, qoru::CImage32& image,
                                   const PreviewRequest& request = {}, StatedSize* stated = nullptr) noexcept;

}  // namespace ifzvk

namespace qoru {

// The lookup's steps, driven by whoever has the bytes: it says which offset
// it needs next, and takes bytes handed to it from there on. Its memory is the
// XML section (up to its limit) and the preview's record, as they arrive.
// ReadDocumentPreview drives it from a source; a host that pushes a document
// piece by piece (gdk-pixbuf's incremental loader) appends each piece as it
// comes, and the bytes the preview does not need are dropped at once. A
// document without the magic is refused as soon as its first wrong byte
// arrives.
class CPreviewScan {
 public:
  explicit CPreviewScan(const ifzvk::PreviewRequest& request = {});
  ~CPreviewScan();
  CPreviewScan(const CPreviewScan&) = delete;
  CPreviewScan& operator=(const CPreviewScan&) = delete;

  // The first byte the scan still needs, and how many bytes from there it can
  // take at once (at least 1 until it has finished). Never decreases.
  std::uint64_t NextOffset() const;
  std::size_t NextCount() const;
  // How many bytes from NextOffset() on the scan may still use at all: up to
  // the end of the header, then of the bin section. A driver that reads ahead
  // reads no further.
  std::uint64_t UsefulCount() const;

  // Hands over count consecutive bytes of the document that start at
  // `offset`, which is at most NextOffset(): those before NextOffset() and
  // those beyond what the scan needs now are dropped. A driver that reads in
  // order passes every piece; one that seeks reads at NextOffset().
  void Give(std::uint64_t offset, const unsigned char* bytes, std::size_t count) noexcept;
  // The document has no byte at NextOffset(): it is cut short (or is no
  // document when its header is incomplete).
  void End() noexcept;
  // Gives the next count bytes of the document, after all those appended
  // before: for hosts that push the document in order.
  void Append(const unsigned char* bytes, std::size_t count) noexcept;
  // The source failed: PreviewProblem::ReadFailed.
  void Fail() noexcept;

  bool Finished() const;
  // After Finished(): the answer, and the preview when it is None.
  ifzvk::PreviewProblem Problem() const;
  ifzvk::StatedSize Stated() const;
  // Moves the preview into image; only after Finished() with None.
  void TakePreview(CImage32& image);

  struct State;  // the steps' state, PreviewScan.cpp's own

 private:
  std::unique_ptr<State> state_;
};

}  // namespace qoru
