// The handler object: Explorer creates one per file, initialises it with a
// stream on the file, asks for one thumbnail and releases it. One object is
// used by one thread at a time (the class is registered Apartment); objects
// on different threads share nothing.
#pragma once

#include "com/Object.h"
#include "explorer/Handler.h"

#include <objidl.h>
#include <propsys.h>
#include <thumbcache.h>

#include "document/Preview.h"
#include "image/Image32.h"

namespace qoru {

class CThumbnailProvider final
    : public CReferenceCounted<CThumbnailProvider, IInitializeWithStream, IThumbnailProvider> {
 public:
  // A new object, handed out as the interface riid asks for.
  static HRESULT Create(REFIID riid, void** object) noexcept;

  STDMETHODIMP QueryInterface(REFIID riid, void** object) override;

  // Reads from the stream's position only what the preview needs and keeps
  // the decoded preview, or why there is none, for GetThumbnail; the stream
  // is not kept. A failing stream, a stream that claims more than a document
  // may hold and one that holds no zorvik document are refused here.
  STDMETHODIMP Initialize(IStream* stream, DWORD mode) override;
  STDMETHODIMP GetThumbnail(UINT cx, HBITMAP* bitmap, WTS_ALPHATYPE* alpha) override;

 private:
  template <class Object, class... Arguments>
  friend HRESULT NewObject(REFIID riid, void** object, Arguments&&... arguments) noexcept;
  CThumbnailProvider() = default;

  bool initialized_ = false;
  ifzvk::PreviewProblem problem_ = ifzvk::PreviewProblem::None;
  CImage32 preview_;  // the preview when problem_ is None
};

}  // namespace qoru
