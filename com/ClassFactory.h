// The class object DllGetClassObject hands out. There is one static object
// for a server's one class; each reference to it keeps the DLL loaded, since a
// host may hold it and call CreateInstance later.
#pragma once

#include "com/Server.h"

namespace qoru {

class CClassFactory final : public IClassFactory {
 public:
  explicit CClassFactory(CreateObject create) : create_(create) {}

  STDMETHODIMP QueryInterface(REFIID riid, void** object) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** object) override;
  STDMETHODIMP LockServer(BOOL lock) override;

 private:
  CreateObject create_;
};

}  // namespace qoru
