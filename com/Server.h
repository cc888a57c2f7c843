// What the project's in-process COM servers (the Explorer thumbnail handler,
// the WIC decoder) have in common: the counts that keep a server DLL loaded,
// its class object, and the four exports' work.
//
// A host may create objects on several threads at once and unload the DLL
// once DllCanUnloadNow says so: the counts are atomic, and nothing else here
// is shared between objects.
#pragma once

#include "platform/Win32.h"

#include <unknwn.h>

namespace qoru {

// What keeps the DLL loaded: live objects, references to the class factory,
// and IClassFactory::LockServer locks.
void CountReference(bool added);
void CountLock(bool added);
bool ModuleInUse();

// Makes a new object of the server's class, handed out as riid asks for.
using CreateObject = HRESULT (*)(REFIID riid, void** object) noexcept;

// DllGetClassObject's answer for a server of one class: the class factory
// when asked for that class, CLASS_E_CLASSNOTAVAILABLE for any other.
HRESULT GetClassObject(REFCLSID asked, REFCLSID served, CreateObject create, REFIID riid, void** object) noexcept;

// Where this DLL's own file is.
HRESULT ModulePath(wchar_t (&path)[MAX_PATH]) noexcept;

// DllRegisterServer's and DllUnregisterServer's work: opens the caller's
// Software\Classes (com/Registry.h) and calls add with this DLL's path, or
// remove with the same key in the other registry view as well (null when it
// cannot be opened).
using AddRegistration = HRESULT (*)(HKEY classes, const wchar_t* modulePath) noexcept;
using RemoveRegistration = HRESULT (*)(HKEY classes, HKEY otherView) noexcept;
HRESULT RegisterServer(AddRegistration add) noexcept;
HRESULT UnregisterServer(RemoveRegistration remove) noexcept;

}  // namespace qoru
