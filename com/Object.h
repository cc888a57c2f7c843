// What every object of the servers' classes has: a reference count, and a
// place in the counts that keep the DLL loaded while it lives.
#pragma once

#include <atomic>
#include <new>
#include <utility>

#include "com/Server.h"

namespace qoru {

// The base of an object of class Self with the COM interfaces Interfaces:
// their AddRef and Release. The object is made with one reference, the
// maker's, and deletes itself with its last one. Counting is atomic, so
// references may be added and released on any thread.
template <class Self, class... Interfaces>
class CReferenceCounted : public Interfaces... {
 public:
  CReferenceCounted(const CReferenceCounted&) = delete;
  CReferenceCounted& operator=(const CReferenceCounted&) = delete;

  STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG left = --references_;
    if (left == 0) delete static_cast<Self*>(this);
    return left;
  }

 protected:
  CReferenceCounted() { CountReference(true); }
  ~CReferenceCounted() { CountReference(false); }

 private:
  std::atomic<ULONG> references_{1};
};

// The rest of QueryInterface once the object has been seen as the interface
// asked for: `as` (null when it has no such interface) goes to *object, with
// a reference of its own. Each interface of these classes derives from
// IUnknown alone, so its pointer is also the IUnknown one.
inline HRESULT AnswerQuery(IUnknown* as, void** object) {
  *object = as;
  if (as == nullptr) return E_NOINTERFACE;
  as->AddRef();
  return S_OK;
}

// A new Object, made from the arguments, handed out as the interface riid
// asks for (and deleted again when it has no such interface).
template <class Object, class... Arguments>
HRESULT NewObject(REFIID riid, void** object, Arguments&&... arguments) noexcept {
  auto* made = new (std::nothrow) Object(std::forward<Arguments>(arguments)...);
  if (made == nullptr) {
    *object = nullptr;
    return E_OUTOFMEMORY;
  }
  const HRESULT asked = made->QueryInterface(riid, object);
  made->Release();  // the caller's reference, if any, keeps it
  return asked;
}

}  // namespace qoru
