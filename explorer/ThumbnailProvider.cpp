/*
 * A COM object that Explorer initializes once with a stream and then asks for a thumbnail.
 * Initialize decodes the preview into preview_ and records any problem in problem_. GetThumbnail
 * then either turns that problem into an HRESULT through ProblemResult or scales the preview
 * through MakeThumbnail. GetThumbnail answers E_UNEXPECTED until an Initialize call has succeeded.
 */
#include "explorer/ThumbnailProvider.h"

#include "com/StreamSource.h"
#include "document/Limits.h"
#include "document/Source.h"
#include "explorer/Thumbnail.h"

namespace qoru {

HRESULT CThumbnailProvider::Create(REFIID riid, void** object) noexcept {
  return NewObject<CThumbnailProvider>(riid, object);
}

STDMETHODIMP CThumbnailProvider::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  IUnknown* as = nullptr;
  // IUnknown is answered through the same base as IInitializeWithStream, so every query for
  // IUnknown yields the same pointer.
  if (riid == __uuidof(IUnknown) || riid == __uuidof(IInitializeWithStream))
    as = static_cast<IInitializeWithStream*>(this);
  else if (riid == __uuidof(IThumbnailProvider))
    as = static_cast<IThumbnailProvider*>(this);
  return AnswerQuery(as, object);
}

STDMETHODIMP CThumbnailProvider::Initialize(IStream* stream, DWORD) {
  if (stream == nullptr) return E_INVALIDARG;
  // initialized_ is set only on success, so a failed Initialize may be retried.
  if (initialized_) return HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED);
  // The size a stream reports can refuse a document, never size a block.
  STATSTG status{};
  // If Stat fails, the size check is skipped and the document is refused only by what reading
  // finds.
  if (SUCCEEDED(stream->Stat(&status, STATFLAG_NONAME)) && status.cbSize.QuadPart > ifzvk::limits::kMaxDocumentBytes)
    return HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
  std::uint64_t here = 0;
  StreamPosition(*stream, here);  // a stream that cannot tell is read forward from where it is
  CStreamSource source(*stream, here);
  const ifzvk::PreviewProblem problem = ifzvk::ReadDocumentPreview(source, preview_);
  // This keeps pixels in preview_ only when problem_ is None.
  if (problem != ifzvk::PreviewProblem::None) preview_.FreePixels();
  // A read failure reports the stream's own error, not a format problem.
  if (problem == ifzvk::PreviewProblem::ReadFailed) return source.Failure();
  // A foreign file is refused at once, after its first bytes.
  if (problem == ifzvk::PreviewProblem::NotADocument) return ProblemResult(problem);
  // Documents that are zorvik but have no usable preview still initialize. Their problem is
  // reported later by GetThumbnail.
  problem_ = problem;
  initialized_ = true;
  return S_OK;
}

STDMETHODIMP CThumbnailProvider::GetThumbnail(UINT cx, HBITMAP* bitmap, WTS_ALPHATYPE* alpha) {
  if (bitmap == nullptr || alpha == nullptr) return E_POINTER;
  *bitmap = nullptr;
  *alpha = WTSAT_UNKNOWN;
  if (!initialized_) return E_UNEXPECTED;
  if (cx == 0) return E_INVALIDARG;
  if (problem_ != ifzvk::PreviewProblem::None) return ProblemResult(problem_);
  const HRESULT made = MakeThumbnail(preview_, cx, *bitmap);
  // WTSAT_RGB tells Explorer to ignore the fourth byte of each pixel.
  if (SUCCEEDED(made)) *alpha = WTSAT_RGB;
  return made;
}

}  // namespace qoru
