#include "explorer/ThumbnailProvider.h"

#include "com/DocumentStream.h"
#include "document/Limits.h"
#include "explorer/Thumbnail.h"

namespace qoru {

HRESULT CThumbnailProvider::Create(REFIID riid, void** object) noexcept {
  return NewObject<CThumbnailProvider>(riid, object);
}

STDMETHODIMP CThumbnailProvider::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  IUnknown* as = nullptr;
  if (riid == __uuidof(IUnknown) || riid == __uuidof(IInitializeWithStream))
    as = static_cast<IInitializeWithStream*>(this);
  else if (riid == __uuidof(IThumbnailProvider))
    as = static_cast<IThumbnailProvider*>(this);
  return AnswerQuery(as, object);
}

STDMETHODIMP CThumbnailProvider::Initialize(IStream* stream, DWORD) {
  if (stream == nullptr) return E_INVALIDARG;
  if (initialized_) return HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED);
  const HRESULT read = ReadWholeDocument(*stream, ifzvk::limits::kMaxDocumentBytes, document_);
  if (FAILED(read)) {
    document_ = {};
    return read;
  }
  initialized_ = true;
  return S_OK;
}

STDMETHODIMP CThumbnailProvider::GetThumbnail(UINT cx, HBITMAP* bitmap, WTS_ALPHATYPE* alpha) {
  if (bitmap == nullptr || alpha == nullptr) return E_POINTER;
  *bitmap = nullptr;
  *alpha = WTSAT_UNKNOWN;
  if (!initialized_) return E_UNEXPECTED;
  if (cx == 0) return E_INVALIDARG;
  const HRESULT made = MakeThumbnail(document_.data(), document_.size(), cx, *bitmap);
  if (SUCCEEDED(made)) *alpha = WTSAT_RGB;
  return made;
}

}  // namespace qoru
