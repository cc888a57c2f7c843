/*
 * CFrame hands a decoded preview to WIC as one frame of 32bppBGR pixels at 96 dpi. Create builds
 * the object through NewObject, which keeps the Preview. Size and pixels are both read from that
 * preview. CopyPixels checks the rectangle against the preview and the buffer against the rows
 * before it writes anything, so a refused call leaves the buffer untouched.
 */
#include <cstring>

#include "wic/Decoder.h"

namespace qoru {

HRESULT CFrame::Create(Preview preview, IWICBitmapFrameDecode** frame) noexcept {
  return NewObject<CFrame>(__uuidof(IWICBitmapFrameDecode), reinterpret_cast<void**>(frame), std::move(preview));
}

STDMETHODIMP CFrame::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  const bool known = riid == __uuidof(IUnknown) || riid == __uuidof(IWICBitmapSource) ||
                     riid == __uuidof(IWICBitmapFrameDecode);
  return AnswerQuery(known ? static_cast<IWICBitmapFrameDecode*>(this) : nullptr, object);
}

STDMETHODIMP CFrame::GetSize(UINT* width, UINT* height) {
  if (width == nullptr || height == nullptr) return E_INVALIDARG;
  *width = static_cast<UINT>(preview_->width);
  *height = static_cast<UINT>(preview_->height);
  return S_OK;
}

STDMETHODIMP CFrame::GetPixelFormat(WICPixelFormatGUID* format) {
  if (format == nullptr) return E_INVALIDARG;
  *format = kPixelFormat;
  return S_OK;
}

// A document states no resolution; 96 dpi is what Windows assumes of a screen picture.
STDMETHODIMP CFrame::GetResolution(double* dpiX, double* dpiY) {
  if (dpiX == nullptr || dpiY == nullptr) return E_INVALIDARG;
  *dpiX = *dpiY = 96.0;
  return S_OK;
}

STDMETHODIMP CFrame::CopyPixels(const WICRect* rect, UINT stride, UINT bufferSize, BYTE* buffer) {
  const WICRect whole{0, 0, preview_->width, preview_->height};
  // A null rect asks for the whole preview.
  const WICRect& area = rect != nullptr ? *rect : whole;
  // In 64 bits, so that no rectangle, stride or size can wrap around.
  if (area.X < 0 || area.Y < 0 || area.Width < 0 || area.Height < 0 ||
      static_cast<long long>(area.X) + area.Width > whole.Width ||
      static_cast<long long>(area.Y) + area.Height > whole.Height)
    return E_INVALIDARG;
  // An empty rectangle succeeds before the buffer is checked, so a null buffer is accepted when
  // nothing is to be written.
  if (area.Width == 0 || area.Height == 0) return S_OK;
  if (buffer == nullptr) return E_INVALIDARG;
  const unsigned long long rowBytes = 4ull * static_cast<unsigned>(area.Width);
  // Only the last row is packed. A 4 x 2 area at stride 20 needs 20 + 16 = 36 bytes, so 35 is
  // refused, and a stride of 15 is below the 16 bytes of one row.
  if (stride < rowBytes || (area.Height - 1ull) * stride + rowBytes > bufferSize) return E_INVALIDARG;
  for (int row = 0; row < area.Height; ++row) {
    const std::uint32_t* from = preview_->PixelAddress(area.X, area.Y + row);
    BYTE* to = buffer + static_cast<std::size_t>(row) * stride;
    for (int x = 0; x < area.Width; ++x) {
      const std::uint32_t pixel = from[x] | 0xFF000000u;  // the unused byte: opaque to a reader taking it for alpha
      std::memcpy(to + 4 * x, &pixel, 4);
    }
  }
  return S_OK;
}

}  // namespace qoru
