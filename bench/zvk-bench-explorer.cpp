// zvk-bench-explorer: what one Explorer thumbnail of a document costs through
// the thumbnail handler, next to the Susie module's picture request on the
// same bytes, in one run (Windows; scripts/bench.sh runs it under Wine).
//
//   zvk-bench-explorer [--quick | --smoke] [--rounds N] [--runs N]
//   zvk-bench-explorer --one-call wic|thumbnail DOCUMENT
//       one request as a host with the file makes it, for zvk-bench-memory's
//       --preview-cost: a stream on the file (SHCreateStreamOnFileEx, which
//       reads where it is asked), then the WIC decoder's frame copied out, or
//       the handler's thumbnail of 128 pixels; prints the line of
//       bench/PeakMemory.h with the picture's hash, the figures left 0 (the
//       caller measures the whole process); exits 1 without a picture.
//       --smoke also makes both calls on the sample once.
//
// The document is examples/sample.zvk (a 256 x 256 preview). A thumbnail
// call is what Explorer does for one icon: the class object, an instance,
// Initialize with a stream on the file's bytes, GetThumbnail(256), the bitmap
// deleted and everything released. A module call is GetPicture in
// memory mode with both blocks freed, as in zvk-bench-loop. Both DLLs are
// loaded from beside the program once. The two calls take turns, the order
// turned round every other round; each run (two by default) prints a column
// of each one's median round and their ratio. --quick is one run of 31
// rounds; --smoke one run of one round, failing unless both calls gave the
// preview's picture.
#include <windows.h>
#include <shlwapi.h>
#include <thumbcache.h>
#include <propsys.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/BenchCases.h"
#include "explorer/Handler.h"
#include "wic/Decoder.h"

namespace {

using namespace ifzvk::bench;
using Clock = std::chrono::steady_clock;
using GetClassObject = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);

constexpr UINT kThumbnailSide = 256;

template <typename T>
void Release(T*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

bool IsThumbnail(HBITMAP bitmap, const Document& document) {
  BITMAP shape{};
  return GetObject(bitmap, sizeof shape, &shape) == sizeof shape && shape.bmWidth == document.shape.side &&
         shape.bmHeight == document.shape.side;
}

bool ThumbnailCall(GetClassObject getClassObject, const Document& document) {
  IClassFactory* factory = nullptr;
  IInitializeWithStream* initialize = nullptr;
  IThumbnailProvider* provider = nullptr;
  IStream* stream = nullptr;
  HBITMAP bitmap = nullptr;
  WTS_ALPHATYPE alpha = WTSAT_UNKNOWN;
  const bool ok =
      SUCCEEDED(getClassObject(qoru::kThumbnailHandlerClass, IID_PPV_ARGS(&factory))) &&
      SUCCEEDED(factory->CreateInstance(nullptr, IID_PPV_ARGS(&initialize))) &&
      (stream = SHCreateMemStream(document.bytes.data(), static_cast<UINT>(document.bytes.size()))) != nullptr &&
      SUCCEEDED(initialize->Initialize(stream, STGM_READ)) && SUCCEEDED(initialize->QueryInterface(IID_PPV_ARGS(&provider))) &&
      SUCCEEDED(provider->GetThumbnail(kThumbnailSide, &bitmap, &alpha)) && IsThumbnail(bitmap, document);
  if (bitmap != nullptr) DeleteObject(bitmap);
  Release(provider);
  Release(stream);
  Release(initialize);
  Release(factory);
  return ok;
}

double Median(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

template <typename Call>
double Seconds(const Call& call, bool& ok) {
  const Clock::time_point start = Clock::now();
  ok = call() && ok;
  return std::chrono::duration<double>(Clock::now() - start).count();
}

int Run(const std::string& path, int rounds, int runs) {
  Document document;
  std::ifstream in(path, std::ios::binary);
  document.bytes.assign(std::istreambuf_iterator<char>(in), {});
  if (document.bytes.empty()) {
    std::fprintf(stderr, "zvk-bench-explorer: cannot read %s\n", path.c_str());
    return 1;
  }
  // The sample's preview is 256 x 256: the module gives it whole, and a
  // thumbnail of at most 256 pixels keeps its size.
  document.shape.side = 256;

  ifzvk::tools::CPrivateWorkDir folder;  // for the module's temporary file
  ifzvk::tools::CPluginModule module;
  if (!EnterAndLoad(folder, module, "", "zvk-bench-explorer")) return 1;
  const std::string handlerPath = ifzvk::tools::ExecutableDirectory() + "ifzvk-thumbnail.dll";
  const HMODULE handler = LoadLibraryA(handlerPath.c_str());
  const auto getClassObject = handler == nullptr ? nullptr
                                                 : reinterpret_cast<GetClassObject>(reinterpret_cast<void*>(
                                                       GetProcAddress(handler, "DllGetClassObject")));
  if (getClassObject == nullptr) {
    std::fprintf(stderr, "zvk-bench-explorer: cannot load %s or find its DllGetClassObject\n", handlerPath.c_str());
    return 1;
  }

  const auto thumbnailCall = [&] { return ThumbnailCall(getClassObject, document); };
  const auto pictureCall = [&] { return ModuleCall(module, document, Mode::Memory); };
  bool ok = thumbnailCall() && pictureCall();  // also warms up
  std::vector<double> thumbnailMs, pictureMs;  // the medians of each run
  for (int run = 0; run < runs; ++run) {
    std::vector<double> thumbnail, picture;
    for (int round = 0; round < rounds; ++round) {
      if (round % 2 == 0) {
        thumbnail.push_back(Seconds(thumbnailCall, ok));
        picture.push_back(Seconds(pictureCall, ok));
      } else {
        picture.push_back(Seconds(pictureCall, ok));
        thumbnail.push_back(Seconds(thumbnailCall, ok));
      }
    }
    thumbnailMs.push_back(Median(thumbnail) * 1e3);
    pictureMs.push_back(Median(picture) * 1e3);
  }
  FreeLibrary(handler);
  if (!ok) {
    std::fprintf(stderr, "zvk-bench-explorer: a call gave no picture of the document's preview\n");
    return 1;
  }
  std::printf("%s (%zu bytes), median of %d interleaved rounds in each run:\n\n| call |", path.c_str(),
              document.bytes.size(), rounds);
  for (int run = 1; run <= runs; ++run) std::printf(" run %d |", run);
  std::printf("\n|---|");
  for (int run = 0; run < runs; ++run) std::printf("---:|");
  std::printf("\n| Explorer thumbnail, %u pixels |", kThumbnailSide);
  for (double ms : thumbnailMs) std::printf(" %.3f ms |", ms);
  std::printf("\n| `GetPicture`, memory mode |");
  for (double ms : pictureMs) std::printf(" %.3f ms |", ms);
  std::printf("\n| thumbnail / `GetPicture` |");
  for (int run = 0; run < runs; ++run) std::printf(" %.2f |", thumbnailMs[run] / pictureMs[run]);
  std::printf("\n");
  return 0;
}

GetClassObject ServerClassObject(const char* dll) {
  const HMODULE server = LoadLibraryA((ifzvk::tools::ExecutableDirectory() + dll).c_str());
  return server == nullptr ? nullptr
                           : reinterpret_cast<GetClassObject>(
                                 reinterpret_cast<void*>(GetProcAddress(server, "DllGetClassObject")));
}

// The WIC decoder's frame: its size and pixels (blue, green, red, unused).
bool DecodeWithWic(IStream* stream, UINT& width, UINT& height, std::vector<std::uint32_t>& pixels) {
  const GetClassObject getClassObject = ServerClassObject("ifzvk-wic.dll");
  IClassFactory* factory = nullptr;
  IWICBitmapDecoder* decoder = nullptr;
  IWICBitmapFrameDecode* frame = nullptr;
  bool ok = getClassObject != nullptr && SUCCEEDED(getClassObject(qoru::kDecoderClass, IID_PPV_ARGS(&factory))) &&
            SUCCEEDED(factory->CreateInstance(nullptr, IID_PPV_ARGS(&decoder))) &&
            SUCCEEDED(decoder->Initialize(stream, WICDecodeMetadataCacheOnDemand)) &&
            SUCCEEDED(decoder->GetFrame(0, &frame)) && SUCCEEDED(frame->GetSize(&width, &height));
  if (ok) {
    pixels.resize(static_cast<std::size_t>(width) * height);
    ok = SUCCEEDED(frame->CopyPixels(nullptr, width * 4, static_cast<UINT>(pixels.size() * 4),
                                     reinterpret_cast<BYTE*>(pixels.data())));
  }
  Release(frame);
  Release(decoder);
  Release(factory);
  return ok;
}

// The handler's thumbnail, top row first.
bool ThumbnailOf(IStream* stream, UINT& width, UINT& height, std::vector<std::uint32_t>& pixels) {
  const GetClassObject getClassObject = ServerClassObject("ifzvk-thumbnail.dll");
  IClassFactory* factory = nullptr;
  IInitializeWithStream* initialize = nullptr;
  IThumbnailProvider* provider = nullptr;
  HBITMAP bitmap = nullptr;
  WTS_ALPHATYPE alpha = WTSAT_UNKNOWN;
  BITMAP shape{};
  bool ok = getClassObject != nullptr &&
            SUCCEEDED(getClassObject(qoru::kThumbnailHandlerClass, IID_PPV_ARGS(&factory))) &&
            SUCCEEDED(factory->CreateInstance(nullptr, IID_PPV_ARGS(&initialize))) &&
            SUCCEEDED(initialize->Initialize(stream, STGM_READ)) &&
            SUCCEEDED(initialize->QueryInterface(IID_PPV_ARGS(&provider))) &&
            SUCCEEDED(provider->GetThumbnail(128, &bitmap, &alpha)) &&
            GetObject(bitmap, sizeof shape, &shape) == sizeof shape;
  if (ok) {
    width = static_cast<UINT>(shape.bmWidth);
    height = static_cast<UINT>(shape.bmHeight);
    pixels.resize(static_cast<std::size_t>(width) * height);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = shape.bmWidth;
    info.bmiHeader.biHeight = -shape.bmHeight;  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    const HDC context = CreateCompatibleDC(nullptr);
    ok = GetDIBits(context, bitmap, 0, height, pixels.data(), &info, DIB_RGB_COLORS) == static_cast<int>(height);
    DeleteDC(context);
  }
  if (bitmap != nullptr) DeleteObject(bitmap);
  Release(provider);
  Release(initialize);
  Release(factory);
  return ok;
}

int OneCall(const std::string& call, const std::string& path) {
  IStream* stream = nullptr;
  const std::wstring name(path.begin(), path.end());
  UINT width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
  bool ok = SUCCEEDED(SHCreateStreamOnFileEx(name.c_str(), STGM_READ | STGM_SHARE_DENY_WRITE, FILE_ATTRIBUTE_NORMAL,
                                             FALSE, nullptr, &stream));
  if (ok) ok = call == "wic" ? DecodeWithWic(stream, width, height, pixels) : ThumbnailOf(stream, width, height, pixels);
  Release(stream);
  std::uint64_t hash = kPictureHash;
  for (const std::uint32_t pixel : pixels) hash = HashPixel(hash, pixel);
  std::printf("%d %u %u 0 0 0 %016llx\n", ok ? 0 : 1, ok ? width : 0, ok ? height : 0,
              static_cast<unsigned long long>(ok ? hash : 0));
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 301;
  int runs = 2;
  bool smoke = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--quick" || arg == "--smoke") {
      smoke = arg == "--smoke";
      rounds = arg == "--quick" ? 31 : 1;
      runs = 1;
    } else if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--one-call" && i + 2 < argc && (std::string(argv[i + 1]) == "wic" || std::string(argv[i + 1]) == "thumbnail")) {
      CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
      const int status = OneCall(argv[i + 1], argv[i + 2]);
      CoUninitialize();
      return status;
    } else {
      std::fprintf(stderr, "usage: zvk-bench-explorer [--quick | --smoke] [--rounds N] [--runs N]\n"
                           "       zvk-bench-explorer --one-call wic|thumbnail DOCUMENT\n");
      return 1;
    }
  }
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);  // as on Explorer's thumbnail threads
  int status = Run(ZVK_SAMPLE_DOCUMENT, rounds, runs);
  if (smoke) {
    for (const char* call : {"wic", "thumbnail"})
      if (OneCall(call, ZVK_SAMPLE_DOCUMENT) != 0) status = 1;
  }
  CoUninitialize();
  return status;
}
