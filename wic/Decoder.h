// ifzvk-wic.dll: the Windows Imaging Component (WIC) decoder for zorvik
// documents, an in-process COM server. Programs that read pictures through
// WIC find it in the registry by the document's first bytes ("zorvixa") and
// get one frame from it: the preview picture the document carries, decoded
// through the document source (com/StreamSource.h). A document without a usable
// preview is an error, never a stand-in picture.
//
// The class is registered ThreadingModel Both: any number of decoders run at
// once, on any threads, and one decoder may be called from several threads.
// Nothing here keeps a file, a current directory or shared state, except the
// counts DllCanUnloadNow answers from (com/Server.h).
#pragma once

#include "com/Object.h"

#include <wincodec.h>

#include <memory>

#include "image/Image32.h"

namespace qoru {

// The decoder's class: {17C702D5-CDE2-4BB8-89F2-5972777684B3}.
constexpr CLSID kDecoderClass = {0x17C702D5, 0xCDE2, 0x4BB8, {0x89, 0xF2, 0x59, 0x72, 0x77, 0x76, 0x84, 0xB3}};
constexpr const wchar_t* kDecoderClassText = L"{17C702D5-CDE2-4BB8-89F2-5972777684B3}";
// The container format WIC reports for zorvik documents:
// {09BBE7F6-C23C-4F2E-B84F-B8147C7A6CD4}.
constexpr GUID kContainerFormat = {0x09BBE7F6, 0xC23C, 0x4F2E, {0xB8, 0x4F, 0xB8, 0x14, 0x7C, 0x7A, 0x6C, 0xD4}};
constexpr const wchar_t* kContainerFormatText = L"{09BBE7F6-C23C-4F2E-B84F-B8147C7A6CD4}";
// The frame's pixels: GUID_WICPixelFormat32bppBGR, the image's own layout
// (blue, green, red, one unused byte, which the frame sets to 0xFF).
constexpr GUID kPixelFormat = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x0E}};
constexpr const wchar_t* kPixelFormatText = L"{6FDDC324-4E03-4BFE-B185-3D77768DC90E}";

// What a zorvik document does not hold (a palette, metadata, colour
// contexts, a thumbnail of its own): the decoder and its frame, which both
// have these four calls, give nothing and the code WIC has for it.
template <class Interface>
class CNothingBesidesThePicture : public Interface {
 public:
  STDMETHODIMP CopyPalette(IWICPalette*) override { return WINCODEC_ERR_PALETTEUNAVAILABLE; }
  STDMETHODIMP GetMetadataQueryReader(IWICMetadataQueryReader** reader) override {
    if (reader != nullptr) *reader = nullptr;
    return WINCODEC_ERR_UNSUPPORTEDOPERATION;
  }
  STDMETHODIMP GetColorContexts(UINT, IWICColorContext**, UINT* actual) override {
    if (actual != nullptr) *actual = 0;
    return WINCODEC_ERR_UNSUPPORTEDOPERATION;
  }
  STDMETHODIMP GetThumbnail(IWICBitmapSource** thumbnail) override {
    if (thumbnail != nullptr) *thumbnail = nullptr;
    return WINCODEC_ERR_CODECNOTHUMBNAIL;
  }
};

// A decoded preview, shared by the decoder and its frames and never changed.
using Preview = std::shared_ptr<const CImage32>;

class CDecoder final : public CReferenceCounted<CDecoder, CNothingBesidesThePicture<IWICBitmapDecoder>> {
 public:
  // A new decoder, handed out as the interface riid asks for.
  static HRESULT Create(REFIID riid, void** object) noexcept;

  STDMETHODIMP QueryInterface(REFIID riid, void** object) override;

  STDMETHODIMP QueryCapability(IStream* stream, DWORD* capability) override;
  // Decodes the preview of the document at the stream's start, reading only
  // what the preview needs; the stream is not kept. A second call, also one
  // made while the first is still reading, answers WINCODEC_ERR_WRONGSTATE.
  STDMETHODIMP Initialize(IStream* stream, WICDecodeOptions options) override;
  STDMETHODIMP GetContainerFormat(GUID* format) override;
  STDMETHODIMP GetDecoderInfo(IWICBitmapDecoderInfo** info) override;
  // No preview besides the picture itself.
  STDMETHODIMP GetPreview(IWICBitmapSource** source) override {
    if (source != nullptr) *source = nullptr;
    return WINCODEC_ERR_UNSUPPORTEDOPERATION;
  }
  STDMETHODIMP GetFrameCount(UINT* count) override;
  STDMETHODIMP GetFrame(UINT index, IWICBitmapFrameDecode** frame) override;

 private:
  template <class Object, class... Arguments>
  friend HRESULT NewObject(REFIID riid, void** object, Arguments&&... arguments) noexcept;
  CDecoder() = default;
  Preview Decoded();

  enum class State { New, Initializing, Ready };
  SRWLOCK lock_ = SRWLOCK_INIT;  // guards state_ and preview_
  State state_ = State::New;
  Preview preview_;  // null until Initialize succeeds
};

// The preview's one frame; holds the picture, not the decoder.
class CFrame final : public CReferenceCounted<CFrame, CNothingBesidesThePicture<IWICBitmapFrameDecode>> {
 public:
  static HRESULT Create(Preview preview, IWICBitmapFrameDecode** frame) noexcept;

  STDMETHODIMP QueryInterface(REFIID riid, void** object) override;

  STDMETHODIMP GetSize(UINT* width, UINT* height) override;
  STDMETHODIMP GetPixelFormat(WICPixelFormatGUID* format) override;
  STDMETHODIMP GetResolution(double* dpiX, double* dpiY) override;
  // Copies the rectangle (null: the whole picture) into rows stride bytes
  // apart, writing each row's pixels and nothing between or after them.
  STDMETHODIMP CopyPixels(const WICRect* rect, UINT stride, UINT bufferSize, BYTE* buffer) override;

 private:
  template <class Object, class... Arguments>
  friend HRESULT NewObject(REFIID riid, void** object, Arguments&&... arguments) noexcept;
  explicit CFrame(Preview preview) : preview_(std::move(preview)) {}

  const Preview preview_;
};

}  // namespace qoru
