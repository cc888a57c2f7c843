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

#include <vector>

namespace qoru {

class CThumbnailProvider final
    : public CReferenceCounted<CThumbnailProvider, IInitializeWithStream, IThumbnailProvider> {
 public:
  // A new object, handed out as the interface riid asks for.
  static HRESULT Create(REFIID riid, void** object) noexcept;

  STDMETHODIMP QueryInterface(REFIID riid, void** object) override;

  // Reads the whole document from the stream once; the stream is not kept.
  STDMETHODIMP Initialize(IStream* stream, DWORD mode) override;
  STDMETHODIMP GetThumbnail(UINT cx, HBITMAP* bitmap, WTS_ALPHATYPE* alpha) override;

 private:
  template <class Object, class... Arguments>
  friend HRESULT NewObject(REFIID riid, void** object, Arguments&&... arguments) noexcept;
  CThumbnailProvider() = default;

  bool initialized_ = false;
  std::vector<unsigned char> document_;
};

}  // namespace qoru
