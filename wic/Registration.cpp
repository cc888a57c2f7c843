/*
 * Writes and removes the registry entries that let WIC find this decoder under a given classes
 * key. WriteKeys first makes the shared parent keys, then writes the text values, the capability
 * numbers and the byte pattern. RegisterDecoder removes everything again if any write fails, and
 * UnregisterDecoder deletes the decoder's two trees before pruning the shared keys. Both turn a
 * thrown exception, such as a failed string allocation, into E_OUTOFMEMORY so that nothing escapes
 * their noexcept.
 */
#include "wic/Registration.h"

#include <string>
#include <vector>

#include "com/Registry.h"
#include "document/Container.h"
#include "wic/Decoder.h"

namespace qoru {
namespace {

constexpr const wchar_t* kName = L"zorvik preview decoder";
constexpr const wchar_t* kCategoryKey = L"CLSID\\{7ED96837-96F0-4812-B211-F13C24117ED3}";
// The vendor WIC names for the decoder: {BEF0985B-5E2A-4ADA-883B-A26EF2820A15}.
constexpr const wchar_t* kVendorText = L"{BEF0985B-5E2A-4ADA-883B-A26EF2820A15}";

std::wstring ClassKey() { return std::wstring(L"CLSID\\") + kDecoderClassText; }
std::wstring InstanceKey() { return std::wstring(kCategoryKey) + L"\\Instance\\" + kDecoderClassText; }

// Keys that others use too, which registering may have to make, parents first.
std::vector<std::wstring> SharedKeys() {
  // The list runs parents first, and the same list goes to both MakeSharedKeys and
  // DeleteMadeKeysIfEmpty.
  return {L"CLSID", kCategoryKey, std::wstring(kCategoryKey) + L"\\Instance"};
}

LSTATUS WriteKeys(HKEY classes, const wchar_t* modulePath) {
  const std::wstring key = ClassKey(), server = key + L"\\InprocServer32", pattern = key + L"\\Patterns\\0";
  // The mask is as long as the magic and every byte is 0xFF, so a stream matches only if all of
  // its magic bytes are equal.
  const unsigned char mask[sizeof ifzvk::kDocumentMagic] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  const struct {
    std::wstring key;
    const wchar_t* name;
    const wchar_t* text;
  } texts[] = {
      {key, nullptr, kName},
      {key, L"FriendlyName", kName},
      {key, L"Vendor", kVendorText},
      {key, L"Version", ZVK_VERSION_TEXT},
      {key, L"ContainerFormat", kContainerFormatText},
      {key, L"FileExtensions", L".zvk"},
      {key, L"MimeTypes", L"application/x-zorvik"},
      {server, nullptr, modulePath},
      {server, L"ThreadingModel", L"Both"},
      {key + L"\\Formats\\" + kPixelFormatText, nullptr, L""},
      {InstanceKey(), L"CLSID", kDecoderClassText},
      {InstanceKey(), L"FriendlyName", kName},
  };
  const struct {
    const wchar_t* name;
    DWORD number;
  } numbers[] = {
      {L"SupportAnimation", 0}, {L"SupportChromakey", 0}, {L"SupportLossless", 1}, {L"SupportMultiframe", 0}};

  // Each later write runs only while the status is still ERROR_SUCCESS, so the first failing
  // write's status is returned and nothing after it is written.
  LSTATUS status = MakeSharedKeys(classes, SharedKeys());
  for (const auto& text : texts)
    if (status == ERROR_SUCCESS) status = SetText(classes, text.key, text.name, text.text);
  for (const auto& number : numbers)
    if (status == ERROR_SUCCESS) status = SetNumber(classes, key, number.name, number.number);
  if (status == ERROR_SUCCESS) status = SetNumber(classes, pattern, L"Position", 0);
  if (status == ERROR_SUCCESS) status = SetNumber(classes, pattern, L"Length", sizeof mask);
  if (status == ERROR_SUCCESS)
    status = SetValue(classes, pattern, L"Pattern", REG_BINARY, ifzvk::kDocumentMagic, sizeof ifzvk::kDocumentMagic);
  if (status == ERROR_SUCCESS) status = SetValue(classes, pattern, L"Mask", REG_BINARY, mask, sizeof mask);
  return status;
}

}  // namespace

HRESULT RegisterDecoder(HKEY classes, const wchar_t* modulePath) noexcept {
  try {
    const LSTATUS status = WriteKeys(classes, modulePath);
    if (status == ERROR_SUCCESS) return S_OK;
    // This removes a partly written class tree too. The second argument is unnamed in
    // UnregisterDecoder, so passing nullptr there is harmless.
    UnregisterDecoder(classes, nullptr);  // nothing half-written stays behind
    return HRESULT_FROM_WIN32(status);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

HRESULT UnregisterDecoder(HKEY classes, HKEY) noexcept {
  try {
    // ERROR_FILE_NOT_FOUND is accepted, so removal also succeeds when the decoder was never
    // registered or only part of it was written.
    for (const std::wstring& key : {ClassKey(), InstanceKey()}) {
      const LSTATUS removed = RegDeleteTreeW(classes, key.c_str());
      if (removed != ERROR_SUCCESS && removed != ERROR_FILE_NOT_FOUND) return HRESULT_FROM_WIN32(removed);
    }
    // This runs only after both trees are gone, because a shared key still holding a child would
    // not be empty. Its result is not checked.
    DeleteMadeKeysIfEmpty(classes, SharedKeys());
    return S_OK;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace qoru
