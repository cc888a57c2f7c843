/*
 * Implements the COM test helpers: an identity checker for QueryInterface, a rewrite of a document
 * that puts a zero-filled stored record first, an IStream assembled from byte and zero pieces,
 * registry tree dumps, and exports loaded from a DLL beside the test program. CTestStream keeps
 * one position, at_, which Read advances and Seek sets. Each Read also samples the address space
 * in use and runs onFirstRead once. ReadTree closes each key before it descends into the key's
 * children.
 */
#include "support/ComSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "document/Container.h"
#include "tools/writer/DocumentWriter.h"

namespace ifzvk::test {

// The object's own IUnknown is fetched first. Each known IID must then give S_OK, a non-null
// pointer and the same IUnknown pointer back. For example, an IStream whose IUnknown differs from
// the object's adds one mistake. A refused IID adds one and is not probed further.
int QueryMistakes(IUnknown& object, std::initializer_list<IID> known) {
  IUnknown* identity = nullptr;
  int mistakes = object.QueryInterface(__uuidof(IUnknown), reinterpret_cast<void**>(&identity)) == S_OK ? 0 : 1;
  for (const IID& riid : known) {
    IUnknown* as = nullptr;
    if (object.QueryInterface(riid, reinterpret_cast<void**>(&as)) != S_OK || as == nullptr) {
      ++mistakes;
      continue;
    }
    IUnknown* itsIdentity = nullptr;
    as->QueryInterface(__uuidof(IUnknown), reinterpret_cast<void**>(&itsIdentity));
    mistakes += itsIdentity != identity;
    if (itsIdentity != nullptr) itsIdentity->Release();
    as->Release();
  }
  // The answer slot starts non-null, so a refusal that leaves it untouched still counts as a
  // mistake.
  void* other = &object;
  mistakes += object.QueryInterface(__uuidof(IPersist), &other) != E_NOINTERFACE || other != nullptr;
  mistakes += object.QueryInterface(__uuidof(IUnknown), nullptr) != E_POINTER;
  if (identity != nullptr) identity->Release();
  return mistakes;
}
// binAt is the header size plus the stated XML size, which is where the bin section and its first
// record begin.
std::vector<StreamPiece> WithFillerFirst(const std::vector<unsigned char>& document, std::uint32_t fillerBytes) {
  const std::size_t binAt = ifzvk::kDocumentHeaderSize + ifzvk::ReadUInt32LE(&document[ifzvk::kXmlSizeOffset]);
  tools::Record filler = tools::StoredRecord("filler", {});
  // The record size and the bin size both grow by the same 132 + fillerBytes, so the section still
  // adds up.
  filler.recordSize = static_cast<std::int32_t>(132 + fillerBytes);
  filler.packedSize = filler.unpackedSize = fillerBytes;
  std::vector<unsigned char> head(document.begin(), document.begin() + static_cast<std::ptrdiff_t>(binAt));
  const std::uint32_t binSize = ifzvk::ReadUInt32LE(&head[ifzvk::kBinSizeOffset]) + 132 + fillerBytes;
  // The new bin size is stored little-endian: byte i holds bits 8i to 8i+7.
  for (int i = 0; i < 4; ++i) head[ifzvk::kBinSizeOffset + i] = static_cast<unsigned char>(binSize >> (8 * i));
  const std::vector<unsigned char> header = tools::RecordBytes(filler);
  head.insert(head.end(), header.begin(), header.end());
  // There are three pieces: the header, XML and filler header; then fillerBytes zeros made during
  // reads; then the untouched original bin section.
  return {{head}, {{}, fillerBytes}, {{document.begin() + static_cast<std::ptrdiff_t>(binAt), document.end()}}};
}

namespace {

// Wine's peak figures (GetProcessMemoryInfo) miss large blocks; the address
// space a process has in use does not.
std::uint64_t AddressSpaceInUse() {
  // Total minus available virtual memory gives the address space the process has reserved or
  // committed.
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  GlobalMemoryStatusEx(&status);
  return status.ullTotalVirtual - status.ullAvailVirtual;
}

}  // namespace

CTestStream::CTestStream(std::vector<StreamPiece> pieces, StreamTraits traits)
    : pieces_(std::move(pieces)), traits_(std::move(traits)), inUseAtStart_(AddressSpaceInUse()),
      mostInUse_(inUseAtStart_) {
  // A piece counts its bytes, or its zeros only when it has no bytes. For example, {"abc"} plus
  // {{}, 10} gives a size_ of 13.
  for (const StreamPiece& piece : pieces_) size_ += piece.bytes.empty() ? piece.zeros : piece.bytes.size();
}

// The stream starts with one reference (references_ = 1). The Owned takes it over and releases it
// at the end of its scope.
Owned<CTestStream> CTestStream::New(std::vector<StreamPiece> pieces, StreamTraits traits) {
  return Owned<CTestStream>(new CTestStream(std::move(pieces), std::move(traits)));
}

STDMETHODIMP CTestStream::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  const bool known =
      riid == __uuidof(IUnknown) || riid == __uuidof(ISequentialStream) || riid == __uuidof(IStream);
  *object = known ? static_cast<IStream*>(this) : nullptr;
  if (!known) return E_NOINTERFACE;
  AddRef();
  return S_OK;
}

STDMETHODIMP_(ULONG) CTestStream::Release() {
  const LONG left = InterlockedDecrement(&references_);
  // Only the local count is used after the delete.
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

STDMETHODIMP CTestStream::Read(void* destination, ULONG count, ULONG* got) {
  mostInUse_ = std::max(mostInUse_, AddressSpaceInUse());
  // The callback is moved out and cleared before it runs, so a Read made from inside it does not
  // run it again.
  if (traits_.onFirstRead) {
    const std::function<void()> call = std::move(traits_.onFirstRead);
    traits_.onFirstRead = nullptr;
    call();
  }
  if (got != nullptr) *got = 0;
  // wanted is the smallest of count, mostPerRead and the bytes left. For example, size 100, at_
  // 90, count 50 and mostPerRead 4 give 4. A position past the end, reached through Seek, gives 0.
  std::uint64_t wanted = std::min<std::uint64_t>({count, traits_.mostPerRead, size_ - std::min(at_, size_)});
  // The read fails whole when its last byte would lie at or beyond failAt. Nothing is copied and
  // at_ stays put. For example, failAt 10, at_ 8 and wanted 4 fail.
  if (wanted > 0 && at_ + wanted > traits_.failAt) return STG_E_READFAULT;
  auto* to = static_cast<unsigned char*>(destination);
  std::uint64_t pieceStart = 0;
  for (const StreamPiece& piece : pieces_) {
    const std::uint64_t length = piece.bytes.empty() ? piece.zeros : piece.bytes.size();
    // Copying starts in the piece that holds at_ and continues into the following pieces until
    // wanted reaches 0.
    if (wanted > 0 && at_ < pieceStart + length) {
      const std::uint64_t from = at_ - pieceStart, take = std::min(wanted, length - from);
      if (piece.bytes.empty())
        std::memset(to, 0, static_cast<std::size_t>(take));
      else
        std::memcpy(to, piece.bytes.data() + from, static_cast<std::size_t>(take));
      to += take, at_ += take, given_ += take, wanted -= take;
      if (got != nullptr) *got += static_cast<ULONG>(take);
    }
    pieceStart += length;
  }
  // S_FALSE means nothing was copied although bytes were asked for: the end was reached, or
  // mostPerRead is 0.
  return to != destination || count == 0 ? S_OK : S_FALSE;  // S_FALSE: at the end
}

STDMETHODIMP CTestStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) {
  if (!traits_.canSeek) return STG_E_INVALIDFUNCTION;
  // An origin above STREAM_SEEK_END is rejected on the next line. Seeking past the end is allowed,
  // and Read then gives nothing.
  const std::uint64_t base = origin == STREAM_SEEK_SET ? 0 : origin == STREAM_SEEK_CUR ? at_ : size_;
  const std::int64_t to = static_cast<std::int64_t>(base) + move.QuadPart;
  if (origin > STREAM_SEEK_END || to < 0) return STG_E_INVALIDFUNCTION;
  at_ = static_cast<std::uint64_t>(to);
  if (position != nullptr) position->QuadPart = at_;
  return S_OK;
}

STDMETHODIMP CTestStream::Stat(STATSTG* status, DWORD) {
  if (status == nullptr) return STG_E_INVALIDPOINTER;
  *status = STATSTG{};
  status->type = STGTY_STREAM;
  status->cbSize.QuadPart = size_;
  return S_OK;
}

STDMETHODIMP CTestStream::Clone(IStream** clone) {
  if (clone != nullptr) *clone = nullptr;
  return E_NOTIMPL;
}

namespace {

void ReadTree(HKEY root, const std::wstring& path, REGSAM view, const std::wstring& prefix, Tree& tree) {
  HKEY key = nullptr;
  // A key that cannot be opened adds nothing to the tree, not even its own entry.
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) return;
  wchar_t name[16384];
  std::vector<BYTE> data(64 * 1024);
  // The key is listed with "" until an unnamed REG_SZ value replaces that text.
  tree[prefix] = L"";
  for (DWORD i = 0;; ++i) {
    DWORD nameLength = 16384, type = 0, bytes = static_cast<DWORD>(data.size());
    // Enumeration stops at the first call that does not succeed.
    if (RegEnumValueW(key, i, name, &nameLength, nullptr, &type, data.data(), &bytes) != ERROR_SUCCESS) break;
    // Each value is shown as its type number, a colon, then its bytes as two-digit hex.
    std::wstring shown = std::to_wstring(type) + L":";
    for (DWORD b = 0; b < bytes; ++b) {
      wchar_t hex[3];
      std::swprintf(hex, 3, L"%02x", data[b]);
      shown += hex;
    }
    if (nameLength == 0 && type == REG_SZ)
      tree[prefix] = Text(key, L"");
    else
      tree[prefix + L"::" + name] = shown;
  }
  std::vector<std::wstring> children;
  for (DWORD i = 0, length = 256; RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
       ++i, length = 256)
    children.emplace_back(name);
  // The key is closed before the recursion, so only one key handle is open at a time.
  RegCloseKey(key);
  for (const auto& child : children)
    ReadTree(root, path.empty() ? child : path + L"\\" + child, view, prefix.empty() ? child : prefix + L"\\" + child,
             tree);
}

}  // namespace

std::wstring BesideThisProgram(const wchar_t* name) {
  wchar_t path[MAX_PATH];
  std::wstring program(path, GetModuleFileNameW(nullptr, path, MAX_PATH));
  // The result keeps the executable's path up to and including its last backslash, then appends
  // name.
  return program.substr(0, program.find_last_of(L'\\') + 1) + name;
}

void* ServerExport(const wchar_t* dll, const char* name) {
  const HMODULE module = LoadLibraryW(BesideThisProgram(dll).c_str());  // counted; never freed
  void* function = module != nullptr ? reinterpret_cast<void*>(GetProcAddress(module, name)) : nullptr;
  if (function == nullptr) std::abort();  // no DLL beside the program, or not this export
  return function;
}

std::wstring Text(HKEY root, const std::wstring& key, const wchar_t* name) {
  wchar_t text[MAX_PATH] = {};
  DWORD bytes = sizeof text;
  // The result is ignored: the zeroed buffer gives "" when the value is missing or cannot be read.
  RegGetValueW(root, key.c_str(), name, RRF_RT_REG_SZ, nullptr, text, &bytes);
  return text;
}

Tree TreeOf(HKEY root, const std::wstring& path, REGSAM view) {
  Tree tree;
  ReadTree(root, path, view, L"", tree);
  return tree;
}

bool After(const char* stage) {
  const char* now = std::getenv("ZVK_AFTER_REGSVR32");
  // The variable must equal stage exactly; unset gives false.
  return now != nullptr && std::string(now) == stage;
}

}  // namespace ifzvk::test
