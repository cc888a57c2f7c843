// What every object of the servers' classes has: a reference count, and a
// place in the counts that keep the DLL loaded while it lives.
#pragma once

#include <atomic>
#include <new>
#include <utility>

#include "com/Server.h"

namespace qoru {

// An object is made with one reference, the maker's, and deletes itself with
// its last one. Counting is atomic, so references may be added and released
// on any thread.
class CReferenceCounted {
 public:
  CReferenceCounted(const CReferenceCounted&) = delete;
  CReferenceCounted& operator=(const CReferenceCounted&) = delete;

 protected:
  CReferenceCounted() { CountReference(true); }
  virtual ~CReferenceCounted() { CountReference(false); }
  ULONG Added() { return ++references_; }
  ULONG Released() {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::atomic<ULONG> references_{1};
};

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
