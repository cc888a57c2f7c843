// A document in the stream a COM host hands over (IStream), read through the
// document source (document/Source.h): the lookup takes the header, the XML
// section, the record headers and the preview's record, and the rest of the
// stream is never read when it can seek, or read and dropped when it cannot.
#pragma once

#include <objidl.h>

#include <cstdint>

#include "document/Source.h"

namespace qoru {

class CStreamSource final : public CDocumentSource {
 public:
  // The document's first byte is at the stream's position `start`. A stream
  // whose Seek fails is read forward only, from where it is now, which is then
  // taken for the document's start. The stream is neither kept nor AddRef'd:
  // the caller holds it while the source is used.
  CStreamSource(IStream& stream, std::uint64_t start) noexcept;

  bool CanSeek() const override { return seekable_; }
  // Seeks (STREAM_SEEK_SET) only when the stream is not already at the
  // document's byte `offset`.
  std::int64_t Read(std::uint64_t offset, unsigned char* destination, std::size_t count) override;

  // The stream's failing HRESULT once a Read or a Seek has failed (S_OK
  // before): what a caller answers for PreviewProblem::ReadFailed.
  HRESULT Failure() const { return failure_; }

 private:
  std::int64_t Fail(HRESULT result) {
    failure_ = FAILED(result) ? result : E_FAIL;
    return -1;
  }

  IStream& stream_;
  std::uint64_t start_;
  std::uint64_t at_ = 0;  // the stream's position (forward only: from the document's start)
  bool seekable_;
  HRESULT failure_ = S_OK;
};

// The stream's position now; false when it cannot tell (it cannot seek).
bool StreamPosition(IStream& stream, std::uint64_t& position) noexcept;

}  // namespace qoru
