#include "com/ClassFactory.h"

#include "com/Object.h"

namespace qoru {

STDMETHODIMP CClassFactory::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  const bool known = riid == __uuidof(IUnknown) || riid == __uuidof(IClassFactory);
  return AnswerQuery(known ? static_cast<IClassFactory*>(this) : nullptr, object);
}

// The object lives as long as the DLL; the counts keep the DLL.
STDMETHODIMP_(ULONG) CClassFactory::AddRef() {
  CountReference(true);
  return 2;
}

STDMETHODIMP_(ULONG) CClassFactory::Release() {
  CountReference(false);
  return 1;
}

STDMETHODIMP CClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  return create_(riid, object);
}

STDMETHODIMP CClassFactory::LockServer(BOOL lock) {
  CountLock(lock != FALSE);
  return S_OK;
}

HRESULT GetClassObject(REFCLSID asked, REFCLSID served, CreateObject create, REFIID riid, void** object) noexcept {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (asked != served) return CLASS_E_CLASSNOTAVAILABLE;
  // One class per DLL, so one factory; made on the first request.
  static CClassFactory factory(create);
  return factory.QueryInterface(riid, object);
}

}  // namespace qoru
