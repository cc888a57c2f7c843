// ifzvk-wic.dll as WIC programs use it, under Wine: first through its own
// class object (loaded from beside this program), then, registered with
// regsvr32, through WIC's imaging factory, which finds it by the document's
// first bytes.
#include <gtest/gtest.h>

#include "support/ComSupport.h"  // windows.h, before the other Windows headers

#include <psapi.h>
#include <shlwapi.h>
#include <wincodec.h>

#include <clocale>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/TestSupport.h"
#include "support/ViewerCases.h"
#include "wic/Decoder.h"
#include "wic/Registration.h"

namespace {

using ifzvk::test::Bytes;
using ifzvk::test::Owned;
using ifzvk::test::PictureDocument;
using Pixels = std::vector<std::uint32_t>;

const std::string kSample = ZVK_SOURCE_DIR "/examples/sample.zvk";
constexpr const wchar_t* kDll = L"ifzvk-wic.dll";

HRESULT CanUnloadNow() {
  return ifzvk::test::ServerExportOf<decltype(&DllCanUnloadNow)>(kDll, "DllCanUnloadNow")();
}

Owned<IWICBitmapDecoder> NewDecoder() {
  IClassFactory* factory = nullptr;
  EXPECT_EQ(ifzvk::test::ServerExportOf<decltype(&DllGetClassObject)>(kDll, "DllGetClassObject")(
                qoru::kDecoderClass, __uuidof(IClassFactory), reinterpret_cast<void**>(&factory)),
            S_OK);
  IWICBitmapDecoder* decoder = nullptr;
  EXPECT_EQ(factory->CreateInstance(nullptr, __uuidof(IWICBitmapDecoder), reinterpret_cast<void**>(&decoder)), S_OK);
  factory->Release();
  return Owned<IWICBitmapDecoder>(decoder);
}

Owned<IStream> MemoryStream(const Bytes& bytes) {
  return Owned<IStream>(SHCreateMemStream(bytes.data(), static_cast<UINT>(bytes.size())));
}

// WIC leaves the stream just past the pattern it matched; the decoder must
// read from the start all the same.
Owned<IStream> StreamPastTheMagic(const Bytes& bytes) {
  Owned<IStream> stream = MemoryStream(bytes);
  LARGE_INTEGER seven{};
  seven.QuadPart = 7;
  stream->Seek(seven, STREAM_SEEK_SET, nullptr);
  return stream;
}

// The picture's pixels as 32bppBGR (bits 24-31 ignored) or 24bppBGR bytes.
Bytes BgrBytes(const Pixels& pixels, int bytesPerPixel) {
  Bytes bytes;
  for (const std::uint32_t pixel : pixels)
    for (int i = 0; i < bytesPerPixel; ++i) bytes.push_back(i < 3 ? static_cast<unsigned char>(pixel >> (8 * i)) : 0);
  return bytes;
}

// All of a source's pixels, rows packed, with bits 24-31 of 32-bit pixels cleared.
Bytes PixelsOf(IWICBitmapSource& source, int bytesPerPixel) {
  UINT width = 0, height = 0;
  EXPECT_EQ(source.GetSize(&width, &height), S_OK);
  Bytes bytes(static_cast<std::size_t>(width) * height * bytesPerPixel);
  EXPECT_EQ(source.CopyPixels(nullptr, width * bytesPerPixel, static_cast<UINT>(bytes.size()), bytes.data()), S_OK);
  if (bytesPerPixel == 4)
    for (std::size_t i = 3; i < bytes.size(); i += 4) bytes[i] = 0;
  return bytes;
}

Owned<IWICBitmapFrameDecode> FrameOf(IWICBitmapDecoder& decoder) {
  IWICBitmapFrameDecode* frame = nullptr;
  EXPECT_EQ(decoder.GetFrame(0, &frame), S_OK);
  return Owned<IWICBitmapFrameDecode>(frame);
}

// One frame in 32bppBGR holding the picture's pixels (PixelsOf reads its size).
void ExpectPicture(IWICBitmapDecoder& decoder, const PictureDocument& picture) {
  UINT frames = 0;
  ASSERT_EQ(decoder.GetFrameCount(&frames), S_OK);
  EXPECT_EQ(frames, 1u);
  GUID format{};
  EXPECT_EQ(decoder.GetContainerFormat(&format), S_OK);
  EXPECT_TRUE(format == qoru::kContainerFormat);
  const auto frame = FrameOf(decoder);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->GetPixelFormat(&format), S_OK);
  EXPECT_TRUE(format == GUID_WICPixelFormat32bppBGR);
  EXPECT_TRUE(PixelsOf(*frame, 4) == BgrBytes(picture.pixels, 4)) << "not the stored preview";
}

// How a host's stream hands the document over, besides where WIC leaves it.
enum class Way { PastTheMagic, FillerFirst, FillerForwardOnly, BytePerRead, FailsInTheRecord, CallsBack };
constexpr std::uint32_t kFillerBytes = 300u << 20;

// The picture's document, behind a 300 MiB record for the Filler ways;
// callBack runs inside the first Read for CallsBack.
Owned<ifzvk::test::CTestStream> TestStream(const PictureDocument& picture, Way way,
                                           std::function<void()> callBack = {}) {
  ifzvk::test::StreamTraits traits;
  traits.canSeek = way != Way::FillerForwardOnly;
  if (way == Way::BytePerRead) traits.mostPerRead = 1;
  if (way == Way::FailsInTheRecord) traits.failAt = picture.bytes.size() - 10;
  if (way == Way::CallsBack) traits.onFirstRead = std::move(callBack);
  const bool filler = way == Way::FillerFirst || way == Way::FillerForwardOnly;
  return ifzvk::test::CTestStream::New(filler ? ifzvk::test::WithFillerFirst(picture.bytes, kFillerBytes)
                                              : std::vector<ifzvk::test::StreamPiece>{{picture.bytes}},
                                       traits);
}

// Each picture, also the documents that read apart where 0xA0 is white space
// (a host may run under the user's locale) and on a host's small stack: its
// own preview, at once. Through other streams: a preview 300 MiB into its
// document read with a few tens of KiB, or, where the stream cannot seek,
// read through without holding the rest; one byte per Read; the stream's own
// error; and a stream whose Read calls the decoder, which finds it
// initialising (no deadlock) and then initialised.
TEST(Decoder, GivesEachPicturesPreviewAsItsOneFrame) {
  std::vector<PictureDocument> pictures = ifzvk::test::PictureDocuments(kSample);
  for (PictureDocument& trap : ifzvk::test::LocaleTraps()) pictures.push_back(std::move(trap));
  std::vector<std::pair<const PictureDocument*, Way>> rows;
  for (const PictureDocument& picture : pictures) rows.emplace_back(&picture, Way::PastTheMagic);
  for (const Way way :
       {Way::FillerFirst, Way::FillerForwardOnly, Way::BytePerRead, Way::FailsInTheRecord, Way::CallsBack})
    rows.emplace_back(&pictures[3], way);
  ASSERT_NE(std::setlocale(LC_ALL, ".1252"), nullptr);
  Owned<IWICBitmapFrameDecode> last;
  const DWORD start = GetTickCount();
  for (const auto& [picture, way] : rows) {
    SCOPED_TRACE(std::to_string(picture->width) + " x " + std::to_string(picture->height) + ", way " +
                 std::to_string(static_cast<int>(way)));
    ifzvk::test::OnSmallStack([&, picture = picture, way = way] {
      const auto decoder = NewDecoder();
      HRESULT nested[3] = {S_OK, S_OK, S_OK};
      UINT frames = 9;
      IWICBitmapFrameDecode* frame = nullptr;
      const auto stream = TestStream(*picture, way, [&] {
        nested[0] = decoder->Initialize(MemoryStream(picture->bytes).get(), WICDecodeMetadataCacheOnDemand);
        nested[1] = decoder->GetFrameCount(&frames);
        nested[2] = decoder->GetFrame(0, &frame);
      });
      const HRESULT result =
          decoder->Initialize(way == Way::PastTheMagic ? StreamPastTheMagic(picture->bytes).get() : stream.get(),
                              WICDecodeMetadataCacheOnDemand);
      if (way == Way::FailsInTheRecord) {
        EXPECT_EQ(result, STG_E_READFAULT);
        return;
      }
      ASSERT_EQ(result, S_OK);
      ExpectPicture(*decoder, *picture);
      last = FrameOf(*decoder);
      EXPECT_LT(stream->MostMemoryGrowth(), 32u << 20);
      if (way == Way::FillerFirst) { EXPECT_LT(stream->BytesGiven(), 64u << 10); }
      if (way == Way::FillerForwardOnly) { EXPECT_GT(stream->BytesGiven(), kFillerBytes) << "not read through"; }
      if (way == Way::CallsBack) {
        EXPECT_TRUE(nested[0] == WINCODEC_ERR_WRONGSTATE && nested[1] == WINCODEC_ERR_NOTINITIALIZED &&
                    nested[2] == WINCODEC_ERR_NOTINITIALIZED && frames == 0 && frame == nullptr);
      }
    });
  }
  EXPECT_LT(GetTickCount() - start, 2000u);
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(CanUnloadNow(), S_FALSE) << "a frame outlives its decoder and keeps the DLL";
  EXPECT_EQ(ifzvk::test::QueryMistakes(*NewDecoder(), {__uuidof(IUnknown), __uuidof(IWICBitmapDecoder)}), 0);
  EXPECT_EQ(ifzvk::test::QueryMistakes(*last, {__uuidof(IUnknown), __uuidof(IWICBitmapSource),
                                               __uuidof(IWICBitmapFrameDecode)}),
            0);
  last.reset();
  EXPECT_EQ(CanUnloadNow(), S_OK);
}

// A rectangle goes into the caller's rows, stride bytes apart; nothing
// outside its pixels' bytes is written, also when the call is refused.
TEST(Decoder, CopiesARectangleIntoTheCallersRowsOnly) {
  const PictureDocument picture = ifzvk::test::MadePicture(40, 30, 7);
  const auto decoder = NewDecoder();
  ASSERT_EQ(decoder->Initialize(MemoryStream(picture.bytes).get(), WICDecodeMetadataCacheOnDemand), S_OK);
  const auto frame = FrameOf(*decoder);
  const struct {
    WICRect rect;
    UINT stride;
    int spare;  // bytes of buffer beyond the last row's pixels (negative: too few)
    HRESULT expected;
  } cases[] = {
      {{0, 0, 40, 30}, 160, 0, S_OK},
      {{3, 5, 17, 9}, 17 * 4 + 13, 9, S_OK},
      {{39, 29, 1, 1}, 4, 0, S_OK},
      {{10, 10, 0, 4}, 64, 0, S_OK},
      {{30, 0, 11, 1}, 64, 0, E_INVALIDARG},
      {{-1, 0, 2, 2}, 64, 0, E_INVALIDARG},
      {{0, 25, 4, 6}, 64, 0, E_INVALIDARG},
      {{0, 0, 4, 2}, 15, 0, E_INVALIDARG},
      {{0, 0, 4, 2}, 20, -1, E_INVALIDARG},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rect.X) + "," + std::to_string(c.rect.Y) + " " + std::to_string(c.rect.Width) +
                 "x" + std::to_string(c.rect.Height) + " stride " + std::to_string(c.stride));
    const int rows = c.rect.Height > 0 ? c.rect.Height : 1;
    const auto size = static_cast<UINT>((rows - 1) * static_cast<int>(c.stride) + c.rect.Width * 4 + c.spare);
    Bytes buffer(size + 32, 0xCD), expected = buffer;
    if (c.expected == S_OK)
      for (int y = 0; y < c.rect.Height; ++y)
        for (int x = 0; x < c.rect.Width; ++x)
          for (int i = 0; i < 3; ++i)
            expected[y * c.stride + x * 4 + i] = static_cast<unsigned char>(
                picture.pixels[(c.rect.Y + y) * picture.width + c.rect.X + x] >> (8 * i));
    EXPECT_EQ(frame->CopyPixels(&c.rect, c.stride, size, buffer.data()), c.expected);
    for (int y = 0; c.expected == S_OK && y < c.rect.Height; ++y)
      for (int x = 0; x < c.rect.Width; ++x) buffer[y * c.stride + x * 4 + 3] = 0xCD;  // the unused byte
    EXPECT_TRUE(buffer == expected);
  }
}

// The peak of the process's memory in use so far.
std::size_t PeakMemory() {
  PROCESS_MEMORY_COUNTERS counters{};
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
  return counters.PeakPagefileUsage;
}

// The documents no viewer may show, the sample cut short, and text: each an
// error from Initialize, no frame, and no more memory than the documents'
// own size asks for (a document stating 16384 x 16384 pixels holds 64 bytes).
TEST(Decoder, DocumentsWithoutAUsablePreviewAreErrors) {
  std::vector<ifzvk::test::BrokenDocument> documents = ifzvk::test::BrokenDocuments();
  Bytes sample;
  ASSERT_TRUE(ifzvk::test::ReadFileBytes(kSample, sample));
  for (const std::size_t length : {std::size_t{7}, std::size_t{20}, std::size_t{200}, sample.size() / 2, sample.size() - 1})
    documents.push_back({"sample cut short", Bytes(sample.begin(), sample.begin() + length), "cut short"});
  documents.push_back({"text", ifzvk::test::BytesOf("zorvik is a document format\r\n"), nullptr});
  const std::size_t peakBefore = PeakMemory();
  for (const auto& c : documents) {
    SCOPED_TRACE(std::string(c.title) + ", " + std::to_string(c.bytes.size()) + " bytes");
    const auto decoder = NewDecoder();
    const HRESULT result = decoder->Initialize(MemoryStream(c.bytes).get(), WICDecodeMetadataCacheOnDemand);
    EXPECT_TRUE(FAILED(result));
    if (c.reason == nullptr) { EXPECT_EQ(result, WINCODEC_ERR_UNKNOWNIMAGEFORMAT); }
    IWICBitmapFrameDecode* frame = nullptr;
    EXPECT_EQ(decoder->GetFrame(0, &frame), WINCODEC_ERR_NOTINITIALIZED);
    EXPECT_EQ(frame, nullptr);
  }
  EXPECT_LT(PeakMemory() - peakBefore, 64u << 20);
  EXPECT_EQ(CanUnloadNow(), S_OK);
}

// The capability follows the stream's magic, also one byte per Read, and
// leaves the stream where it was; a decoder is initialised once and has one frame.
TEST(Decoder, IsUsedInTurn) {
  Bytes sample;
  ASSERT_TRUE(ifzvk::test::ReadFileBytes(kSample, sample));
  const auto decoder = NewDecoder();
  const DWORD all = WICBitmapDecoderCapabilityCanDecodeAllImages;
  const PictureDocument picture{sample, 256, 256, {}};
  for (const auto& [bytes, bytePerRead, capability] :
       {std::tuple{sample, false, all}, {ifzvk::test::BytesOf("\x89PNG\r\n\x1a\n...."), false, DWORD{0}},
        {sample, true, all}}) {
    Owned<IStream> stream = bytePerRead ? Owned<IStream>(TestStream(picture, Way::BytePerRead).release())
                                        : StreamPastTheMagic(bytes);
    LARGE_INTEGER seven{};
    seven.QuadPart = 7;
    stream->Seek(seven, STREAM_SEEK_SET, nullptr);
    DWORD answer = 99;
    ULARGE_INTEGER at{};
    EXPECT_EQ(decoder->QueryCapability(stream.get(), &answer), S_OK);
    stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_CUR, &at);
    EXPECT_EQ(answer, capability);
    EXPECT_EQ(at.QuadPart, 7u);
  }
  ASSERT_EQ(decoder->Initialize(MemoryStream(sample).get(), WICDecodeMetadataCacheOnDemand), S_OK);
  EXPECT_EQ(decoder->Initialize(MemoryStream(sample).get(), WICDecodeMetadataCacheOnDemand), WINCODEC_ERR_WRONGSTATE);
  IWICBitmapFrameDecode* missing = nullptr;
  EXPECT_EQ(decoder->GetFrame(1, &missing), WINCODEC_ERR_FRAMEMISSING);
}

// ThreadingModel Both: decoders of their own on four threads at once, and one
// decoder shared by all four.
TEST(Decoder, FourThreadsDecodeAtOnce) {
  const std::vector<PictureDocument> pictures = ifzvk::test::PictureDocuments(kSample);
  const auto shared = NewDecoder();
  ASSERT_EQ(shared->Initialize(MemoryStream(pictures[0].bytes).get(), WICDecodeMetadataCacheOnDemand), S_OK);
  const Bytes sharedPixels = BgrBytes(pictures[0].pixels, 4);
  EXPECT_EQ(ifzvk::test::FailedRounds(4, 20, [&](std::size_t t, std::size_t round) {
              const PictureDocument& picture = pictures[(t + round) % pictures.size()];
              const auto decoder = NewDecoder();
              return decoder->Initialize(MemoryStream(picture.bytes).get(), WICDecodeMetadataCacheOnDemand) == S_OK &&
                     PixelsOf(*FrameOf(*decoder), 4) == BgrBytes(picture.pixels, 4) &&
                     PixelsOf(*FrameOf(*shared), 4) == sharedPixels;
            }),
            0);
}

// --- Registration

const std::wstring kClassKey = std::wstring(L"CLSID\\") + qoru::kDecoderClassText;
const std::wstring kCategory = L"CLSID\\{7ED96837-96F0-4812-B211-F13C24117ED3}";

// In a scratch key standing for Software\Classes: removing leaves exactly
// what was there before registering (shared keys that existed, even empty,
// and another decoder's entry).
TEST(Registration, RemovesExactlyWhatItAdded) {
  const wchar_t* scratch = L"Software\\ifzvk-wic-registration-test";
  for (const std::vector<std::wstring>& before : std::vector<std::vector<std::wstring>>{
           {}, {L"CLSID"}, {kCategory + L"\\Instance\\{1}", L"CLSID\\{1}"}}) {
    SCOPED_TRACE(before.size());
    RegDeleteTreeW(HKEY_CURRENT_USER, scratch);
    HKEY classes = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, scratch, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &classes, nullptr);
    for (const auto& key : before) {
      HKEY made = nullptr;
      if (RegCreateKeyW(classes, key.c_str(), &made) == ERROR_SUCCESS) RegCloseKey(made);
    }
    const ifzvk::test::Tree expected = ifzvk::test::TreeOf(classes);

    ASSERT_EQ(qoru::RegisterDecoder(classes, L"C:\\x\\ifzvk-wic.dll"), S_OK);
    // What WIC reads is checked through WIC (AfterRegsvr32); this it does not show.
    EXPECT_EQ(ifzvk::test::Text(classes, kClassKey + L"\\InprocServer32", L"ThreadingModel"), L"Both");

    ASSERT_EQ(qoru::UnregisterDecoder(classes, nullptr), S_OK);
    EXPECT_TRUE(ifzvk::test::TreeOf(classes) == expected);
    RegCloseKey(classes);
  }
  RegDeleteTreeW(HKEY_CURRENT_USER, scratch);
}

// --- Through WIC, once regsvr32 has registered the DLL (tests/tools/regsvr32.cmake)

Owned<IWICImagingFactory> ImagingFactory() {
  IWICImagingFactory* factory = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IWICImagingFactory),
                             reinterpret_cast<void**>(&factory)),
            S_OK);
  return Owned<IWICImagingFactory>(factory);
}

struct ComApartment {
  ComApartment() { EXPECT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
  ~ComApartment() { CoUninitialize(); }
};

// The decoder WIC's factory finds for a file or a stream, or its error.
HRESULT Open(IWICImagingFactory& factory, const std::string& path, Owned<IWICBitmapDecoder>& decoder) {
  IWICBitmapDecoder* made = nullptr;
  const HRESULT result = factory.CreateDecoderFromFilename(std::wstring(path.begin(), path.end()).c_str(), nullptr,
                                                           GENERIC_READ, WICDecodeMetadataCacheOnDemand, &made);
  decoder.reset(made);
  return result;
}
HRESULT Open(IWICImagingFactory& factory, IStream* stream, Owned<IWICBitmapDecoder>& decoder) {
  IWICBitmapDecoder* made = nullptr;
  const HRESULT result = factory.CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnDemand, &made);
  decoder.reset(made);
  return result;
}

// The frame through WIC's converter to 24bppBGR: the preview exactly; WIC's
// scaler over the frame.
void ExpectThroughWic(IWICImagingFactory& factory, IWICBitmapDecoder& decoder, const PictureDocument& picture) {
  ExpectPicture(decoder, picture);
  const auto frame = FrameOf(decoder);
  IWICBitmapSource* converted = nullptr;
  ASSERT_EQ(WICConvertBitmapSource(GUID_WICPixelFormat24bppBGR, frame.get(), &converted), S_OK);
  const Owned<IWICBitmapSource> owned(converted);
  EXPECT_TRUE(PixelsOf(*converted, 3) == BgrBytes(picture.pixels, 3)) << "not the stored preview";

  IWICBitmapScaler* scaler = nullptr;
  ASSERT_EQ(factory.CreateBitmapScaler(&scaler), S_OK);
  const Owned<IWICBitmapScaler> ownedScaler(scaler);
  const UINT width = (picture.width + 1) / 2, height = (picture.height + 1) / 2;
  ASSERT_EQ(scaler->Initialize(frame.get(), width, height, WICBitmapInterpolationModeNearestNeighbor), S_OK);
  EXPECT_EQ(PixelsOf(*scaler, 4).size(), std::size_t{width} * height * 4);
}

TEST(AfterRegsvr32, WicListsTheDecoder) {
  if (!ifzvk::test::After("registered")) GTEST_SKIP() << "run by the regsvr32 test";
  const ComApartment apartment;
  const auto factory = ImagingFactory();
  IEnumUnknown* list = nullptr;
  ASSERT_EQ(factory->CreateComponentEnumerator(WICDecoder, WICComponentEnumerateDefault, &list), S_OK);
  const Owned<IEnumUnknown> ownedList(list);
  bool listed = false;
  IUnknown* item = nullptr;
  while (list->Next(1, &item, nullptr) == S_OK) {
    const Owned<IUnknown> ownedItem(item);
    IWICBitmapDecoderInfo* info = nullptr;
    if (FAILED(item->QueryInterface(__uuidof(IWICBitmapDecoderInfo), reinterpret_cast<void**>(&info)))) continue;
    const Owned<IWICBitmapDecoderInfo> ownedInfo(info);
    CLSID clsid{};
    if (info->GetCLSID(&clsid) != S_OK || clsid != qoru::kDecoderClass) continue;
    listed = true;
    wchar_t text[64] = {};
    UINT length = 0;
    EXPECT_EQ(info->GetFileExtensions(64, text, &length), S_OK);
    EXPECT_STREQ(text, L".zvk");
    EXPECT_EQ(info->GetMimeTypes(64, text, &length), S_OK);
    EXPECT_STREQ(text, L"application/x-zorvik");
    GUID format{};
    EXPECT_EQ(info->GetContainerFormat(&format), S_OK);
    EXPECT_TRUE(format == qoru::kContainerFormat);
    UINT formats = 0;
    EXPECT_EQ(info->GetPixelFormats(1, &format, &formats), S_OK);
    EXPECT_EQ(formats, 1u);
    EXPECT_TRUE(format == GUID_WICPixelFormat32bppBGR);
  }
  EXPECT_TRUE(listed) << "the decoder is not among WIC's decoders";
}

// The sample from its file and from memory, and a document of another shape.
TEST(AfterRegsvr32, WicDecodesDocumentsThroughTheDecoder) {
  if (!ifzvk::test::After("registered")) GTEST_SKIP() << "run by the regsvr32 test";
  const ComApartment apartment;
  const auto factory = ImagingFactory();
  const std::vector<PictureDocument> pictures = ifzvk::test::PictureDocuments(kSample);
  Owned<IWICBitmapDecoder> decoder;
  ASSERT_EQ(Open(*factory, kSample, decoder), S_OK);
  ExpectThroughWic(*factory, *decoder, pictures[0]);
  IWICBitmapDecoderInfo* info = nullptr;
  ASSERT_EQ(decoder->GetDecoderInfo(&info), S_OK);
  CLSID clsid{};
  EXPECT_EQ(info->GetCLSID(&clsid), S_OK);
  EXPECT_TRUE(clsid == qoru::kDecoderClass);
  info->Release();
  for (const std::size_t which : {std::size_t{0}, std::size_t{4}}) {
    SCOPED_TRACE(std::to_string(pictures[which].width) + " x " + std::to_string(pictures[which].height) + " in memory");
    ASSERT_EQ(Open(*factory, MemoryStream(pictures[which].bytes).get(), decoder), S_OK);
    ExpectThroughWic(*factory, *decoder, pictures[which]);
  }
}

// A 3 x 2 picture in another format, written by WIC's own encoder.
Owned<IStream> Encoded(IWICImagingFactory& factory, REFGUID container) {
  Bytes bgr = BgrBytes({0x102030, 0x405060, 0x708090, 0xA0B0C0, 0xD0E0F0, 0x010203}, 3);
  Owned<IStream> stream(SHCreateMemStream(nullptr, 0));
  IWICBitmap* bitmap = nullptr;
  IWICBitmapEncoder* encoder = nullptr;
  IWICBitmapFrameEncode* frame = nullptr;
  HRESULT result = factory.CreateBitmapFromMemory(3, 2, GUID_WICPixelFormat24bppBGR, 9, 18, bgr.data(), &bitmap);
  if (SUCCEEDED(result)) result = factory.CreateEncoder(container, nullptr, &encoder);
  if (SUCCEEDED(result)) result = encoder->Initialize(stream.get(), WICBitmapEncoderNoCache);
  if (SUCCEEDED(result)) result = encoder->CreateNewFrame(&frame, nullptr);
  if (SUCCEEDED(result)) result = frame->Initialize(nullptr);
  if (SUCCEEDED(result)) result = frame->WriteSource(bitmap, nullptr);
  if (SUCCEEDED(result)) result = frame->Commit();
  if (SUCCEEDED(result)) result = encoder->Commit();
  EXPECT_EQ(result, S_OK);
  for (IUnknown* made : std::initializer_list<IUnknown*>{bitmap, encoder, frame})
    if (made != nullptr) made->Release();
  stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
  return stream;
}

// BMP and PNG still go to Windows' own decoders; broken documents and a text
// file named .zvk are errors, not pictures; the DLL may go once all is released.
TEST(AfterRegsvr32, OtherFilesGoElsewhereOrFail) {
  if (!ifzvk::test::After("registered")) GTEST_SKIP() << "run by the regsvr32 test";
  const ComApartment apartment;  // COM keeps the DLL it loaded until the apartment ends
  {
    const auto factory = ImagingFactory();
    Owned<IWICBitmapDecoder> decoder;
    for (const GUID& container : {GUID_ContainerFormatBmp, GUID_ContainerFormatPng}) {
      ASSERT_EQ(Open(*factory, Encoded(*factory, container).get(), decoder), S_OK);
      GUID format{};
      EXPECT_EQ(decoder->GetContainerFormat(&format), S_OK);
      EXPECT_TRUE(format == container);
    }
    for (const auto& c : ifzvk::test::BrokenDocuments()) {
      SCOPED_TRACE(c.title);
      EXPECT_TRUE(FAILED(Open(*factory, MemoryStream(c.bytes).get(), decoder)));
      EXPECT_EQ(decoder, nullptr);
    }
    wchar_t folder[MAX_PATH];
    const std::wstring wide = std::wstring(folder, GetTempPathW(MAX_PATH, folder)) + L"ifzvk-wic-test-text.zvk";
    const std::string text(wide.begin(), wide.end());
    ifzvk::test::WriteFileBytes(text, ifzvk::test::BytesOf("not a picture\r\n"));
    EXPECT_EQ(Open(*factory, text, decoder), WINCODEC_ERR_COMPONENTNOTFOUND);
    DeleteFileW(wide.c_str());
  }
  const HMODULE loaded = GetModuleHandleW(kDll);
  ASSERT_NE(loaded, nullptr) << "WIC did not load the decoder";
  EXPECT_EQ(reinterpret_cast<decltype(&DllCanUnloadNow)>(
                reinterpret_cast<void*>(GetProcAddress(loaded, "DllCanUnloadNow")))(),
            S_OK);
}

// --- regsvr32 /u leaves both registry views as they were before regsvr32

// Every class's keys and values (the decoder category's among them), in both
// hives and both views, one line each.
std::string RegistryState() {
  std::wstring state;
  for (const HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
    for (const REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY})
      for (const auto& [key, value] : ifzvk::test::TreeOf(hive, L"Software\\Classes\\CLSID", view))
        state += (hive == HKEY_LOCAL_MACHINE ? L"HKLM " : L"HKCU ") + std::to_wstring(view) + L" " + key + L" = " +
                 value + L"\n";
  return std::string(state.begin(), state.end());
}

const std::string kStateFile = [] {
  const std::wstring path = ifzvk::test::BesideThisProgram(L"wic-registry-before-regsvr32.txt");
  return std::string(path.begin(), path.end());
}();

TEST(BeforeRegsvr32, NotesTheRegistry) {
  if (!ifzvk::test::After("unregistered")) GTEST_SKIP() << "run by the regsvr32 test";
  const std::string state = RegistryState();
  EXPECT_EQ(state.find(std::string(kClassKey.begin() + 6, kClassKey.end())), std::string::npos)
      << "the decoder is registered already";
  ifzvk::test::WriteFileBytes(kStateFile, Bytes(state.begin(), state.end()));
}

TEST(AfterRegsvr32Removal, LeavesTheRegistryAsItWas) {
  if (!ifzvk::test::After("removed")) GTEST_SKIP() << "run by the regsvr32 test";
  Bytes before;
  ASSERT_TRUE(ifzvk::test::ReadFileBytes(kStateFile, before));
  std::istringstream was(std::string(before.begin(), before.end())), is(RegistryState());
  std::string a, b;
  while (static_cast<bool>(std::getline(was, a)) | static_cast<bool>(std::getline(is, b)))
    ASSERT_EQ(b, a) << "the first line that differs";
  DeleteFileA(kStateFile.c_str());
}

}  // namespace
