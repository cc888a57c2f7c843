// ifzvk-thumbnail.dll as Explorer uses it, under Wine: loaded from beside this
// program, asked for its class object, handed streams, asked for thumbnails.
#include <gtest/gtest.h>

#include <shlwapi.h>
#include <thumbcache.h>

#include <clocale>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "explorer/Handler.h"
#include "explorer/Registration.h"
#include "image/Scale.h"
#include "support/ComSupport.h"
#include "support/ViewerCases.h"
#include "wic/Registration.h"

namespace {

using ifzvk::test::Owned;
using ifzvk::test::PictureDocument;
using Pixels = std::vector<std::uint32_t>;

const std::string kSample = ZVK_SOURCE_DIR "/examples/sample.zvk";

template <typename Function>
Function Export(const char* name) {
  return ifzvk::test::ServerExportOf<Function>(L"ifzvk-thumbnail.dll", name);
}
HRESULT CanUnloadNow() { return Export<decltype(&DllCanUnloadNow)>("DllCanUnloadNow")(); }

Owned<IClassFactory> Factory() {
  void* factory = nullptr;
  EXPECT_EQ(Export<decltype(&DllGetClassObject)>("DllGetClassObject")(qoru::kThumbnailHandlerClass,
                                                                       __uuidof(IClassFactory), &factory),
            S_OK);
  return Owned<IClassFactory>(static_cast<IClassFactory*>(factory));
}

// How a handler comes to be: through the DLL's class factory, or through COM.
using Create = std::function<HRESULT(REFIID, void**)>;
Create ThroughFactory(IClassFactory& factory) {
  return [&factory](REFIID riid, void** object) { return factory.CreateInstance(nullptr, riid, object); };
}

Owned<IStream> FileStream(const std::string& path) {
  IStream* stream = nullptr;
  const std::wstring wide(path.begin(), path.end());
  EXPECT_EQ(SHCreateStreamOnFileEx(wide.c_str(), STGM_READ, FILE_ATTRIBUTE_NORMAL, FALSE, nullptr, &stream), S_OK);
  return Owned<IStream>(stream);
}
Owned<IStream> MemoryStream(const ifzvk::test::Bytes& bytes) {
  return Owned<IStream>(SHCreateMemStream(bytes.data(), static_cast<UINT>(bytes.size())));
}

// What a handler gave, read back from the bitmap (then deleted).
struct Thumbnail {
  HRESULT result = E_FAIL;
  bool bitmapMade = false;
  WTS_ALPHATYPE alpha = WTSAT_UNKNOWN;
  int width = 0, height = 0, bitsPerPixel = 0;
  bool topDown = false;  // its block holds the rows as shown, top row first
  Pixels rgb;            // as GDI shows it, rows from the top, 0x00RRGGBB
};

void ReadBack(HBITMAP bitmap, Thumbnail& thumbnail) {
  DIBSECTION section{};
  if (GetObjectW(bitmap, sizeof section, &section) != sizeof section) return;
  thumbnail.width = section.dsBmih.biWidth;
  thumbnail.height = std::abs(section.dsBmih.biHeight);
  thumbnail.bitsPerPixel = section.dsBmih.biBitCount;
  if (thumbnail.bitsPerPixel != 32) return;
  thumbnail.rgb.resize(static_cast<std::size_t>(thumbnail.width) * static_cast<std::size_t>(thumbnail.height));
  BITMAPINFO shown{{sizeof(BITMAPINFOHEADER), thumbnail.width, -thumbnail.height, 1, 32, BI_RGB, 0, 0, 0, 0, 0}, {}};
  HDC dc = CreateCompatibleDC(nullptr);
  GetDIBits(dc, bitmap, 0, static_cast<UINT>(thumbnail.height), thumbnail.rgb.data(), &shown, DIB_RGB_COLORS);
  DeleteDC(dc);
  const auto* block = static_cast<const std::uint32_t*>(section.dsBm.bmBits);
  thumbnail.topDown = true;
  for (std::size_t i = 0; i < thumbnail.rgb.size(); ++i) {
    thumbnail.rgb[i] &= 0xFFFFFFu;  // Explorer reads no more of a WTSAT_RGB pixel
    thumbnail.topDown = thumbnail.topDown && (block[i] & 0xFFFFFFu) == thumbnail.rgb[i];
  }
}

Thumbnail ThumbnailOf(const Create& create, IStream* stream, UINT box) {
  Thumbnail thumbnail;
  IInitializeWithStream* initialiser = nullptr;
  thumbnail.result = create(__uuidof(IInitializeWithStream), reinterpret_cast<void**>(&initialiser));
  if (FAILED(thumbnail.result)) return thumbnail;
  const Owned<IInitializeWithStream> owned(initialiser);
  thumbnail.result = initialiser->Initialize(stream, STGM_READ);
  if (FAILED(thumbnail.result)) return thumbnail;
  IThumbnailProvider* provider = nullptr;
  EXPECT_EQ(initialiser->QueryInterface(__uuidof(IThumbnailProvider), reinterpret_cast<void**>(&provider)), S_OK);
  HBITMAP bitmap = nullptr;
  thumbnail.result = Owned<IThumbnailProvider>(provider)->GetThumbnail(box, &bitmap, &thumbnail.alpha);
  thumbnail.bitmapMade = bitmap != nullptr;
  if (bitmap != nullptr) {
    ReadBack(bitmap, thumbnail);
    DeleteObject(bitmap);
  }
  return thumbnail;
}

// The picture scaled to fit box x box, 0x00RRGGBB.
Pixels Expected(const PictureDocument& picture, UINT box, qoru::PictureSize& size) {
  const qoru::PictureSize full{picture.width, picture.height};
  size = qoru::FitWithin(full, static_cast<int>(box));
  Pixels scaled(static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height));
  EXPECT_TRUE(qoru::ScaleByAreaAverage(picture.pixels.data(), full, scaled.data(), size));
  for (auto& pixel : scaled) pixel &= 0xFFFFFFu;
  return scaled;
}

// Explorer's large and medium icons of the sample, from a stream on its file:
// 32-bit, top-down, WTSAT_RGB, the stored preview scaled by area averaging.
void ExpectSampleThumbnails(const Create& create) {
  const PictureDocument sample = ifzvk::test::PictureDocuments(kSample)[0];
  for (const UINT box : {256u, 96u}) {
    SCOPED_TRACE(box);
    const Thumbnail thumbnail = ThumbnailOf(create, FileStream(kSample).get(), box);
    qoru::PictureSize size;
    const Pixels expected = Expected(sample, box, size);
    ASSERT_EQ(thumbnail.result, S_OK);
    EXPECT_EQ(thumbnail.alpha, WTSAT_RGB);
    EXPECT_EQ(thumbnail.bitsPerPixel, 32);
    EXPECT_TRUE(thumbnail.topDown);
    EXPECT_EQ(thumbnail.width, size.width);
    EXPECT_EQ(thumbnail.height, size.height);
    EXPECT_TRUE(thumbnail.rgb == expected) << "not the stored preview scaled to fit " << box;
  }
}

TEST(ThumbnailHandler, ShowsTheSampleAtExplorersSizes) {
  ExpectSampleThumbnails(ThroughFactory(*Factory()));
  EXPECT_EQ(CanUnloadNow(), S_OK);
}

// Explorer keeps its own icon for these: a failure and no bitmap, and no
// object left behind.
TEST(ThumbnailHandler, DocumentsWithoutAUsablePreviewGiveAFailure) {
  {
    const auto factory = Factory();
    for (const auto& c : ifzvk::test::BrokenDocuments()) {
      SCOPED_TRACE(c.title);
      const Thumbnail thumbnail = ThumbnailOf(ThroughFactory(*factory), MemoryStream(c.bytes).get(), 256);
      EXPECT_EQ(thumbnail.result, HRESULT_FROM_WIN32(c.reason != nullptr ? ERROR_INVALID_DATA : ERROR_BAD_FORMAT));
      EXPECT_FALSE(thumbnail.bitmapMade);
    }
  }
  EXPECT_EQ(CanUnloadNow(), S_OK);
}

// Explorer's process may run under the user's locale: the documents that read
// apart where 0xA0 is white space give their own 4 x 3 preview at once, on a
// thread with a small stack.
TEST(ThumbnailHandler, NoLocaleOfTheHostChangesAThumbnail) {
  const auto factory = Factory();
  for (const char* locale : {"", ".1252", ".932"}) {
    if (std::setlocale(LC_ALL, locale) == nullptr) continue;
    for (const PictureDocument& trap : ifzvk::test::LocaleTraps()) {
      SCOPED_TRACE(std::string("locale \"") + locale + "\"");
      Thumbnail thumbnail;
      const DWORD start = GetTickCount();
      ifzvk::test::OnSmallStack(
          [&] { thumbnail = ThumbnailOf(ThroughFactory(*factory), MemoryStream(trap.bytes).get(), 256); });
      EXPECT_LT(GetTickCount() - start, 1000u);
      EXPECT_EQ(thumbnail.result, S_OK);
      EXPECT_TRUE(thumbnail.width == 4 && thumbnail.height == 3);
    }
  }
  std::setlocale(LC_ALL, "C");
}

// A file larger than a document may be is refused from its size alone, and a
// large foreign one after its first piece. A preview 300 MiB into its document
// is shown after a few tens of KiB read, and, from a stream that cannot seek,
// without holding what is read through.
TEST(ThumbnailHandler, ReadsLargeStreamsOnlyAsFarAsThePreview) {
  wchar_t folder[MAX_PATH], path[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  GetTempFileNameW(folder, L"zvk", 0, path);
  const auto factory = Factory();
  const PictureDocument picture = ifzvk::test::MadePicture(64, 31, 3);
  const struct {
    long long sparseFile;  // 0: the picture behind a 300 MiB record
    bool canSeek;
    HRESULT expected;
  } rows[] = {{0x100000001ll, true, HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE)},
              {0x10000000ll, true, HRESULT_FROM_WIN32(ERROR_BAD_FORMAT)},
              {0, true, S_OK},
              {0, false, S_OK}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.sparseFile) + (row.canSeek ? "" : ", forward only"));
    IStream* stream = nullptr;
    ifzvk::test::CTestStream* made = nullptr;
    if (row.sparseFile > 0) {
      HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
      const LARGE_INTEGER end{{static_cast<DWORD>(row.sparseFile), static_cast<LONG>(row.sparseFile >> 32)}};
      EXPECT_TRUE(SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file));  // sparse, no bytes written
      CloseHandle(file);
      ASSERT_EQ(SHCreateStreamOnFileEx(path, STGM_READ, FILE_ATTRIBUTE_NORMAL, FALSE, nullptr, &stream), S_OK);
    } else {
      ifzvk::test::StreamTraits traits;
      traits.canSeek = row.canSeek;
      stream = made =
          ifzvk::test::CTestStream::New(ifzvk::test::WithFillerFirst(picture.bytes, 300u << 20), traits).release();
    }
    const Thumbnail thumbnail = ThumbnailOf(ThroughFactory(*factory), stream, 96);
    EXPECT_EQ(thumbnail.result, row.expected);
    qoru::PictureSize size;
    if (row.expected == S_OK) { EXPECT_TRUE(thumbnail.rgb == Expected(picture, 96, size)); }
    ULARGE_INTEGER read{};
    stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_CUR, &read);
    if (made != nullptr) read.QuadPart = made->BytesGiven();
    if (made != nullptr) { EXPECT_LT(made->MostMemoryGrowth(), 32u << 20); }
    if (row.canSeek) { EXPECT_LE(read.QuadPart, 64u * 1024); }
    if (!row.canSeek) { EXPECT_GT(read.QuadPart, 300u << 20) << "not read through"; }
    stream->Release();
  }
  DeleteFileW(path);
}

// The DLL may go only when no object, no reference to the factory and no
// lock is left.
TEST(ThumbnailHandler, CountsWhatKeepsTheDllLoaded) {
  void* object = nullptr;
  {
    const auto factory = Factory();
    EXPECT_EQ(CanUnloadNow(), S_FALSE) << "while the factory is held";
    EXPECT_EQ(factory->CreateInstance(factory.get(), __uuidof(IUnknown), &object), CLASS_E_NOAGGREGATION);
    ASSERT_EQ(factory->CreateInstance(nullptr, __uuidof(IThumbnailProvider), &object), S_OK);
    EXPECT_EQ(ifzvk::test::QueryMistakes(*factory, {__uuidof(IUnknown), __uuidof(IClassFactory)}), 0);
    EXPECT_EQ(ifzvk::test::QueryMistakes(*static_cast<IUnknown*>(object), {__uuidof(IUnknown), __uuidof(IInitializeWithStream),
                                                                           __uuidof(IThumbnailProvider)}),
              0);
    factory->LockServer(TRUE);
  }
  EXPECT_EQ(CanUnloadNow(), S_FALSE) << "while an object lives and the server is locked";
  static_cast<IUnknown*>(object)->Release();
  EXPECT_EQ(CanUnloadNow(), S_FALSE) << "while the server is locked";
  Factory()->LockServer(FALSE);
  EXPECT_EQ(CanUnloadNow(), S_OK);
}

// Explorer asks on several threads at once; each gets its own document's picture.
TEST(ThumbnailHandler, FourThreadsGetTheirOwnPictures) {
  const std::vector<PictureDocument> pictures = ifzvk::test::PictureDocuments(kSample);
  EXPECT_EQ(ifzvk::test::FailedRounds(4, 20, [&](std::size_t t, std::size_t round) {
              const PictureDocument& picture = pictures[(t + round) % pictures.size()];
              qoru::PictureSize size;
              const Thumbnail thumbnail = ThumbnailOf(ThroughFactory(*Factory()), MemoryStream(picture.bytes).get(), 96);
              return thumbnail.result == S_OK && thumbnail.rgb == Expected(picture, 96, size);
            }),
            0);
  EXPECT_EQ(CanUnloadNow(), S_OK);
}

// --- Registration

const std::wstring kClassKey = std::wstring(L"CLSID\\") + qoru::kThumbnailHandlerClassText;
const std::wstring kServerKey = kClassKey + L"\\InprocServer32";
const std::wstring kAssociation = L".zvk\\ShellEx\\{e357fccd-a995-4576-b01f-234630154e96}";

using ifzvk::test::After;
using ifzvk::test::Text;
using ifzvk::test::Tree;
using ifzvk::test::TreeOf;

// In scratch keys standing for Software\Classes in this registry view and in
// the other: registering adds the class and the association; removing leaves
// what others keep there, an association another handler took over meanwhile,
// the association while the other view's handler still needs it, and a
// "CLSID" key that was there before, even an empty one. With the WIC decoder
// registered beside it, in either order, and both removed, in either order,
// "CLSID" goes when registering made it and stays when it was there.
TEST(Registration, RemovesExactlyWhatItAdded) {
  const std::wstring other = L"{1}";  // another handler's class
  const wchar_t* scratch = L"Software\\ifzvk-registration-test";
  const wchar_t* otherViewScratch = L"Software\\ifzvk-registration-test-other-view";
  enum Case { OthersKept, TakenOver, OtherViewRegistered, NothingBefore, EmptyClsidBefore };
  // H and D register the handler and the decoder, h and d remove them.
  const std::pair<Case, std::string> rows[] = {
      {OthersKept, "Hh"},         {TakenOver, "Hh"},          {OtherViewRegistered, "Hh"},
      {NothingBefore, "Hh"},      {EmptyClsidBefore, "Hh"},   {NothingBefore, "HDhd"},
      {NothingBefore, "HDdh"},    {NothingBefore, "DHdh"},    {EmptyClsidBefore, "HDhd"},
      {EmptyClsidBefore, "DHhd"}};
  for (const auto& [c, steps] : rows) {
    SCOPED_TRACE(std::to_string(c) + " " + steps);
    HKEY classes = nullptr, otherView = nullptr;
    for (const wchar_t* key : {scratch, otherViewScratch}) RegDeleteTreeW(HKEY_CURRENT_USER, key);
    RegCreateKeyExW(HKEY_CURRENT_USER, scratch, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &classes, nullptr);
    RegCreateKeyExW(HKEY_CURRENT_USER, otherViewScratch, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &otherView, nullptr);
    HKEY clsid = nullptr;
    if (c == EmptyClsidBefore && RegCreateKeyW(classes, L"CLSID", &clsid) == ERROR_SUCCESS) RegCloseKey(clsid);
    for (const std::wstring key : {L".zvk", L".zvk\\ShellEx\\{8895b1c6-b41f-4c1c-a562-0d564250836f}", L"CLSID\\{1}"})
      if (c < NothingBefore) RegSetValueW(classes, key.c_str(), REG_SZ, other.c_str(), 0);
    if (c == OtherViewRegistered) RegSetValueW(otherView, kServerKey.c_str(), REG_SZ, L"C:\\x86\\ifzvk-thumbnail.dll", 0);
    Tree expected = TreeOf(classes);

    for (const char step : steps) {
      if (step == 'D') { ASSERT_EQ(qoru::RegisterDecoder(classes, L"C:\\x\\ifzvk-wic.dll"), S_OK); }
      if (step == 'd') { ASSERT_EQ(qoru::UnregisterDecoder(classes, nullptr), S_OK); }
      if (step == 'h') { ASSERT_EQ(qoru::UnregisterHandler(classes, otherView), S_OK); }
      if (step != 'H') continue;
      ASSERT_EQ(qoru::RegisterHandler(classes, L"C:\\x\\ifzvk-thumbnail.dll"), S_OK);
      EXPECT_EQ(Text(classes, kServerKey), L"C:\\x\\ifzvk-thumbnail.dll");
      EXPECT_EQ(Text(classes, kServerKey, L"ThreadingModel"), L"Apartment");
      EXPECT_EQ(Text(classes, kAssociation), qoru::kThumbnailHandlerClassText);
      if (c == TakenOver) RegSetValueW(classes, kAssociation.c_str(), REG_SZ, other.c_str(), 0);
      if (c == TakenOver || c == OtherViewRegistered) expected[kAssociation] = Text(classes, kAssociation);
    }
    EXPECT_TRUE(TreeOf(classes) == expected);
    RegCloseKey(classes);
    RegCloseKey(otherView);
  }
  for (const wchar_t* key : {scratch, otherViewScratch}) RegDeleteTreeW(HKEY_CURRENT_USER, key);
}

// Run by tests/tools/regsvr32.cmake after `regsvr32 ifzvk-thumbnail.dll` and
// after `regsvr32 /u`; skipped otherwise.
bool HasKey(HKEY hive, const std::wstring& key) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(hive, (L"Software\\Classes\\" + key).c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
  RegCloseKey(opened);
  return true;
}

TEST(AfterRegsvr32, TheRegisteredClassMakesThumbnailsThroughCom) {
  if (!After("registered")) GTEST_SKIP() << "run by the regsvr32 test";
  const HKEY hive = HasKey(HKEY_LOCAL_MACHINE, kClassKey) ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
  const std::wstring classes = L"Software\\Classes\\";
  EXPECT_EQ(lstrcmpiW(Text(hive, classes + kServerKey).c_str(), ifzvk::test::BesideThisProgram(L"ifzvk-thumbnail.dll").c_str()), 0);
  EXPECT_EQ(Text(hive, classes + kServerKey, L"ThreadingModel"), L"Apartment");
  EXPECT_EQ(Text(hive, classes + kAssociation), qoru::kThumbnailHandlerClassText);

  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  ExpectSampleThumbnails([](REFIID riid, void** object) {
    return CoCreateInstance(qoru::kThumbnailHandlerClass, nullptr, CLSCTX_INPROC_SERVER, riid, object);
  });
  CoUninitialize();
}

TEST(AfterRegsvr32Removal, LeavesNoKeyBehind) {
  if (!After("removed")) GTEST_SKIP() << "run by the regsvr32 test";
  for (const HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    EXPECT_FALSE(HasKey(hive, kClassKey));
    EXPECT_FALSE(HasKey(hive, L".zvk"));
  }
}

}  // namespace
