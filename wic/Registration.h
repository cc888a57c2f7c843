// What regsvr32 writes and removes. Under a hive's Software\Classes:
//   CLSID\{decoder}                  "zorvik preview decoder", and the values
//                                    WIC reads: FriendlyName, Vendor, Version,
//                                    ContainerFormat, FileExtensions ".zvk",
//                                    MimeTypes "application/x-zorvik", ...
//   CLSID\{decoder}\InprocServer32   the DLL's path, ThreadingModel "Both"
//   CLSID\{decoder}\Formats\{32bppBGR}
//   CLSID\{decoder}\Patterns\0       Position 0, Length 7, Pattern "zorvixa",
//                                    Mask seven 0xFF bytes
//   CLSID\{7ED96837-96F0-4812-B211-F13C24117ED3}\Instance\{decoder}
//                                    CLSID, FriendlyName (WIC's list of decoders)
// WIC takes the first decoder whose pattern matches a stream's bytes, and
// drops every pattern of a decoder when one of them lacks a value: all four
// are written, and the whole magic must match, so that no other format's data
// comes here.
//
// Removing takes away exactly these, and of "CLSID", the category's key and
// its "Instance" (none of which a user's classes need have) only those that
// registering (this server's or the thumbnail handler's) made (com/Registry.h)
// and that nothing else is left in. Each registry view has its own CLSID keys,
// so the 32-bit and the 64-bit decoder never share a key.
#pragma once

#include "platform/Win32.h"

namespace qoru {

// Under classes, an open Software\Classes key (or any key standing for one).
// otherView is not needed: nothing is shared between the views.
HRESULT RegisterDecoder(HKEY classes, const wchar_t* modulePath) noexcept;
HRESULT UnregisterDecoder(HKEY classes, HKEY otherView) noexcept;

}  // namespace qoru
