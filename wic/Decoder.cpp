#include "wic/Decoder.h"

#include <algorithm>

#include "com/StreamSource.h"
#include "document/Container.h"
#include "document/Source.h"

namespace qoru {
namespace {

// CLSID_WICImagingFactory, whose component information describes this
// decoder from its registry keys.
constexpr CLSID kImagingFactory = {0xCACAF262, 0x9370, 0x4615, {0xA1, 0x3B, 0x9F, 0x55, 0x39, 0xDA, 0x4C, 0x0A}};

HRESULT ProblemResult(ifzvk::PreviewProblem problem) {
  switch (problem) {
    case ifzvk::PreviewProblem::None: return S_OK;
    case ifzvk::PreviewProblem::NotADocument: return WINCODEC_ERR_UNKNOWNIMAGEFORMAT;
    case ifzvk::PreviewProblem::OutOfMemory: return E_OUTOFMEMORY;
    default: return WINCODEC_ERR_BADIMAGE;  // a zorvik document without a usable preview
  }
}

HRESULT SeekTo(IStream& stream, ULONGLONG position) {
  LARGE_INTEGER offset;
  offset.QuadPart = static_cast<LONGLONG>(position);
  return stream.Seek(offset, STREAM_SEEK_SET, nullptr);
}

// The preview of the document at the stream's start (WIC leaves the stream
// past the pattern it matched). Only the bytes the preview needs are read, so
// the decoder's memory is the preview whatever the document's size; a stream
// that cannot seek is read forward from where it is.
HRESULT DecodeStream(IStream& stream, CImage32& preview) {
  CStreamSource source(stream, 0);
  const ifzvk::PreviewProblem problem = ifzvk::ReadDocumentPreview(source, preview);
  return problem == ifzvk::PreviewProblem::ReadFailed ? source.Failure() : ProblemResult(problem);
}

}  // namespace

HRESULT CDecoder::Create(REFIID riid, void** object) noexcept { return NewObject<CDecoder>(riid, object); }

STDMETHODIMP CDecoder::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  const bool known = riid == __uuidof(IUnknown) || riid == __uuidof(IWICBitmapDecoder);
  return AnswerQuery(known ? static_cast<IWICBitmapDecoder*>(this) : nullptr, object);
}

// A stream that starts with the magic is a zorvik document; whether it has a
// usable preview shows only when it is decoded. A stream may give fewer bytes
// than asked for by each Read, so it is read until the magic's seven bytes
// have arrived or it ends. The stream is left where it was.
STDMETHODIMP CDecoder::QueryCapability(IStream* stream, DWORD* capability) {
  if (stream == nullptr || capability == nullptr) return E_INVALIDARG;
  *capability = 0;
  ULARGE_INTEGER was{};
  HRESULT result = stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_CUR, &was);
  if (SUCCEEDED(result)) result = SeekTo(*stream, 0);
  if (FAILED(result)) return result;
  unsigned char magic[sizeof ifzvk::kDocumentMagic] = {};
  ULONG held = 0;
  while (held < sizeof magic) {
    ULONG got = 0;
    result = stream->Read(magic + held, sizeof magic - held, &got);
    if (FAILED(result) || got == 0) break;
    held += std::min<ULONG>(got, sizeof magic - held);
  }
  SeekTo(*stream, was.QuadPart);
  if (FAILED(result)) return result;
  if (held == sizeof magic && ifzvk::HasDocumentMagic(magic))
    *capability = WICBitmapDecoderCapabilityCanDecodeAllImages;
  return S_OK;
}

// The lock is held only to claim the decoder and to store its picture, never
// while the stream is read: a stream whose Read calls back into this decoder
// (or a caller waiting on it) finds it initialising, not a lock it already
// holds.
STDMETHODIMP CDecoder::Initialize(IStream* stream, WICDecodeOptions) {
  if (stream == nullptr) return E_INVALIDARG;
  AcquireSRWLockExclusive(&lock_);
  const bool claimed = state_ == State::New;
  if (claimed) state_ = State::Initializing;
  ReleaseSRWLockExclusive(&lock_);
  if (!claimed) return WINCODEC_ERR_WRONGSTATE;  // initialised, or being initialised

  HRESULT result = E_OUTOFMEMORY;
  Preview decoded;
  try {
    auto preview = std::make_shared<CImage32>();
    result = DecodeStream(*stream, *preview);
    if (SUCCEEDED(result)) decoded = std::move(preview);
  } catch (...) {  // the picture's holder cannot be had
    result = E_OUTOFMEMORY;
  }
  AcquireSRWLockExclusive(&lock_);
  preview_ = std::move(decoded);
  state_ = preview_ != nullptr ? State::Ready : State::New;  // after a failure the decoder may be initialised again
  ReleaseSRWLockExclusive(&lock_);
  return result;
}

Preview CDecoder::Decoded() {
  AcquireSRWLockShared(&lock_);
  Preview preview = preview_;
  ReleaseSRWLockShared(&lock_);
  return preview;
}

STDMETHODIMP CDecoder::GetContainerFormat(GUID* format) {
  if (format == nullptr) return E_INVALIDARG;
  *format = kContainerFormat;
  return S_OK;
}

// WIC's own description of this decoder, read from its registration.
STDMETHODIMP CDecoder::GetDecoderInfo(IWICBitmapDecoderInfo** info) {
  if (info == nullptr) return E_INVALIDARG;
  *info = nullptr;
  IWICImagingFactory* factory = nullptr;
  HRESULT result = CoCreateInstance(kImagingFactory, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IWICImagingFactory),
                                    reinterpret_cast<void**>(&factory));
  if (FAILED(result)) return result;
  IWICComponentInfo* component = nullptr;
  result = factory->CreateComponentInfo(kDecoderClass, &component);
  factory->Release();
  if (FAILED(result)) return result;
  result = component->QueryInterface(__uuidof(IWICBitmapDecoderInfo), reinterpret_cast<void**>(info));
  component->Release();
  return result;
}

STDMETHODIMP CDecoder::GetFrameCount(UINT* count) {
  if (count == nullptr) return E_INVALIDARG;
  *count = 0;
  if (Decoded() == nullptr) return WINCODEC_ERR_NOTINITIALIZED;
  *count = 1;
  return S_OK;
}

STDMETHODIMP CDecoder::GetFrame(UINT index, IWICBitmapFrameDecode** frame) {
  if (frame == nullptr) return E_INVALIDARG;
  *frame = nullptr;
  Preview preview = Decoded();
  if (preview == nullptr) return WINCODEC_ERR_NOTINITIALIZED;
  if (index != 0) return WINCODEC_ERR_FRAMEMISSING;
  return CFrame::Create(std::move(preview), frame);
}

}  // namespace qoru
