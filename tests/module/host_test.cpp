// The built module, loaded at run time and called through pointers of the
// interface's own types, driven the way real viewers drive it: small information
// buffers, callbacks with and without the host's value, memory blocks longer
// than the document, a file handle for IsSupported, the picture blocks read
// through LocalLock and measured with LocalSize, and the module unloaded
// before the host frees the picture. The bundled sample gives exactly the
// preview it stores, and natively exactly the scene it was made from.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <dlfcn.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "plugin/Dib.h"
#include "support/CaseTitle.h"
#include "support/TestSupport.h"
#include "support/ViewerCases.h"
#include "tools/host/PluginModule.h"
#include "tools/writer/DocumentWriter.h"
#ifndef _WIN32
#include "tools/make/Picture.h"
#endif

namespace {

using namespace ifzvk;
using ifzvk::test::Bytes;
using ifzvk::test::MinimalDocument;

std::string ModulePath() { return tools::ExecutableDirectory() + ZVK_MODULE_FILE; }
const std::string kSample = std::string(ZVK_SOURCE_DIR) + "/examples/sample.zvk";

// A host value that is truncated or sign-extended anywhere on its way back
// to the callback no longer compares equal: every byte differs and the top
// bit is set.
#if UINTPTR_MAX > 0xFFFFFFFFu
const SusieData kHostData = static_cast<SusieData>(0xA5C3F00D12345678ull);
#else
const SusieData kHostData = static_cast<SusieData>(0xA5C3F00Du);
#endif

// Made pictures have bits 24-31 of each pixel set, so a writer that copies
// them instead of dropping them shows.
using Preview = test::PictureDocument;
Preview MakePreview(int width, int height) { return test::MadePicture(width, height, 11); }

LPSTR AsBuf(const Bytes& bytes) { return reinterpret_cast<LPSTR>(const_cast<unsigned char*>(bytes.data())); }

int Mismatches(const test::HostBitmap& bitmap, const Preview& preview) {
  return bitmap.Mismatches(preview.width, preview.height, preview.pixels);
}

class RealHost : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(module.Load(ModulePath())) << ModulePath() << ": " << module.Error(); }
  tools::CPluginModule module;
};

// ------------------------------------------------------- the interface's calls

int WINAPI CountingCallback(int /*nNum*/, int /*nDenom*/, SusieData lData) {
  ++*reinterpret_cast<int*>(lData);
  return 0;
}

// The information strings whole, then many calls in a row through the
// interface's own pointer types, mixed with host-side work: the host's state
// stays intact.
TEST_F(RealHost, SurvivesManyCallsThroughTheInterfaceTypes) {
  char info[64];
  for (int infono = 0; infono < 4; ++infono) {
    EXPECT_EQ(module.GetPluginInfo(infono, info, sizeof info), static_cast<int>(std::strlen(test::kPluginInfo[infono])));
    EXPECT_STREQ(info, test::kPluginInfo[infono]);
  }
  Bytes document = MinimalDocument();
  document.resize(2048, 0);
  int total = 0;
  int callbacks = 0;
  for (int i = 0; i < 20000; ++i) {
    total += module.GetPluginInfo(i & 3, info, 8);
    total += module.IsSupported(nullptr, reinterpret_cast<SusieHandleOrAddress>(document.data()));
    PictureInfo picture;
    total += module.GetPictureInfo(reinterpret_cast<LPSTR>(document.data()), 20, 1, &picture);
  }
  for (int i = 0; i < 2000; ++i) {
    test::HostBitmap bitmap;
    total += module.GetPreview(reinterpret_cast<LPSTR>(document.data()), 20, 1, &bitmap.info, &bitmap.bits,
                               CountingCallback, reinterpret_cast<SusieData>(&callbacks));
  }
  const int infoLengths = 5000 * (4 + 7 + 5 + 7);  // strings cut to 7 characters
  EXPECT_EQ(total, infoLengths + 20000);
  EXPECT_EQ(callbacks, 4000);
}

#if defined(_WIN32) && defined(__i386__)
// Calls block[0] with the block[1..count] as its arguments, pushed by hand,
// and reports whether the stack pointer afterwards is where it was before:
// only then did the function remove exactly its own arguments.
std::uintptr_t CallWithStackCheck(const std::uintptr_t* block, unsigned count, bool* balanced) {
  std::uintptr_t result, before, after;
  unsigned left = count;
  __asm__ volatile(
      "mov %%esp, %%esi\n\t"
      "1:\n\t"
      "pushl (%%ebx,%%ecx,4)\n\t"
      "dec %%ecx\n\t"
      "jnz 1b\n\t"
      "call *(%%ebx)\n\t"
      "mov %%esp, %%edi\n\t"
      "mov %%esi, %%esp\n\t"
      : "=a"(result), "=&S"(before), "=&D"(after), "+c"(left)
      : "b"(block)
      : "edx", "memory", "cc");
  *balanced = before == after;
  return result;
}

TEST_F(RealHost, EveryExportRemovesItsOwnArguments) {
  const auto address = [](auto function) { return reinterpret_cast<std::uintptr_t>(function); };
  Bytes document = MinimalDocument();
  document.resize(2048, 0);
  const auto data = address(document.data());
  char info[16];
  PictureInfo picture;
  HLOCAL header = nullptr, bits = nullptr;
  const struct {
    const char* name;
    std::vector<std::uintptr_t> block;  // the function, then its arguments
    std::uintptr_t expected;
  } calls[] = {
      {"GetPluginInfo", {address(module.GetPluginInfo), 0, address(info), sizeof info}, 4},
      {"IsSupported", {address(module.IsSupported), 0, data}, 1},
      {"GetPictureInfo", {address(module.GetPictureInfo), data, 20, 1, address(&picture)}, 0},
      {"GetPicture", {address(module.GetPicture), data, 20, 1, address(&header), address(&bits), 0, 0}, 0},
      {"GetPreview", {address(module.GetPreview), data, 20, 1, address(&header), address(&bits), 0, 0}, 0},
  };
  for (const auto& call : calls) {
    bool balanced = false;
    EXPECT_EQ(CallWithStackCheck(call.block.data(), static_cast<unsigned>(call.block.size() - 1), &balanced),
              call.expected)
        << call.name;
    EXPECT_TRUE(balanced) << call.name << " left the stack unbalanced";
    tools::FreeBlock(header);
    tools::FreeBlock(bits);
    header = bits = nullptr;
  }
}
#endif

// -------------------------------------------------------------------- callback

std::vector<std::pair<int, int>> callbackCalls;
std::vector<SusieData> callbackData;

int WINAPI RecordingCallback(int nNum, int nDenom, SusieData lData) {
  callbackCalls.emplace_back(nNum, nDenom);
  callbackData.push_back(lData);
  return 0;
}

#ifdef _WIN32
// The host's side: each block is handed over unlocked, holds exactly its
// bytes, and is read between LocalLock and LocalUnlock.
Bytes ReadLocked(HLOCAL block, SIZE_T size) {
  const SIZE_T actual = LocalSize(block);
  EXPECT_EQ(actual, size);
  EXPECT_EQ(LocalFlags(block) & LMEM_LOCKCOUNT, 0u) << "a block handed over locked";
  const auto* start = static_cast<const unsigned char*>(LocalLock(block));
  const Bytes bytes = start != nullptr ? Bytes(start, start + std::min(actual, size)) : Bytes();
  SetLastError(ERROR_SUCCESS);
  // LocalUnlock answers FALSE with no error once the lock count is back at 0.
  EXPECT_TRUE(!LocalUnlock(block) && GetLastError() == NO_ERROR) << "still locked";
  return bytes;
}

void ExpectHostBlocks(HLOCAL info, HLOCAL bits, int width, int height) {
  const Bytes header = ReadLocked(info, 40);
  ASSERT_EQ(header.size(), 40u);
  BITMAPINFOHEADER f;
  std::memcpy(&f, header.data(), sizeof f);
  EXPECT_TRUE(f.biSize == 40 && f.biWidth == width && f.biHeight == height && f.biPlanes == 1 &&
              f.biBitCount == 24 && f.biCompression == BI_RGB && f.biClrUsed == 0)
      << "not the header of a " << width << " x " << height << " bitmap";
  ReadLocked(bits, BitmapStride(width) * height);
}
#endif

// How the host hands over a made picture or the bundled sample (storing its
// preview): a file it names, the document at an offset into it (odd, so that
// nothing downstream can lean on alignment), or a block in memory, with other
// bits of the flag set or rounded up to whole 2 KiB, as some hosts read
// files: the zero bytes after the document change nothing.
struct CallbackCase {
  const char* title;
  bool fileMode;
  bool preview;  // GetPreview instead of GetPicture
  bool callback;
  int width = 7, height = 5;  // 0: the sample; -1: the minimal document, the 1 x 1 black picture
  bool padded = false;
  std::size_t offset = 0;
  SusieFlag flag = 1;  // in memory mode
};

void PrintTo(const CallbackCase& c, std::ostream* out) { *out << c.title; }

class RealHostCallback : public RealHost, public testing::WithParamInterface<CallbackCase> {};

TEST_P(RealHostCallback, GivesThePictureAndTheHostsValueBackIntact) {
  const CallbackCase c = GetParam();
  const Preview preview = c.width > 0   ? MakePreview(c.width, c.height)
                          : c.width < 0 ? Preview{MinimalDocument(), 1, 1, {0}}
                                        : test::PictureDocuments(kSample)[0];
  Bytes block = preview.bytes;
  if (c.padded) block.resize((block.size() / 2048 + 1) * 2048, 0);
  test::CScopedWorkDir dir;
  Bytes file(c.offset + preview.bytes.size(), 0x5A);
  std::copy(preview.bytes.begin(), preview.bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(c.offset));
  test::WriteFileBytes("doc.zvk", file);
  char name[] = "doc.zvk";
  const LPSTR buf = c.fileMode ? name : AsBuf(block);
  const auto len = static_cast<SusieLen>(c.fileMode ? c.offset : block.size());
  const SusieFlag flag = c.fileMode ? 0 : c.flag;
  callbackCalls.clear();
  callbackData.clear();

  test::HostBitmap bitmap;
  const auto call = c.preview ? module.GetPreview : module.GetPicture;
  ASSERT_EQ(call(buf, len, flag, &bitmap.info, &bitmap.bits, c.callback ? RecordingCallback : nullptr, kHostData), 0);
  EXPECT_EQ(Mismatches(bitmap, preview), 0);
#ifdef _WIN32
  ExpectHostBlocks(bitmap.info, bitmap.bits, preview.width, preview.height);
#endif
  PictureInfo info{};
  EXPECT_EQ(module.GetPictureInfo(buf, len, flag, &info), 0);
  EXPECT_TRUE(info.width == 1 && info.colorDepth == 24) << "the fixed information";
  if (c.callback) {
    EXPECT_EQ(callbackCalls, (std::vector<std::pair<int, int>>{{0, 1}, {1, 1}}));
    EXPECT_EQ(callbackData, (std::vector<SusieData>{kHostData, kHostData}));
  } else {
    EXPECT_TRUE(callbackCalls.empty());
  }
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"doc.zvk"}) << "no temporary file is left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Modes, RealHostCallback,
    testing::Values(CallbackCase{"file mode, no callback", true, false, false},
                    CallbackCase{"file mode with callback", true, false, true},
                    CallbackCase{"memory mode, no callback", false, false, false},
                    CallbackCase{"memory mode with callback", false, false, true},
                    CallbackCase{"preview with callback", false, true, true},
                    CallbackCase{"preview from file, no callback", true, true, false},
                    CallbackCase{"3 x 2 in a 2 KiB block", false, false, true, 3, 2, true},
                    CallbackCase{"40 x 30 in 2 KiB blocks", false, false, true, 40, 30, true},
                    CallbackCase{"the sample from its file", true, false, false, 0, 0},
                    CallbackCase{"the sample 1001 bytes into a file", true, false, false, 0, 0, false, 1001},
                    CallbackCase{"the sample's preview from memory", false, true, false, 0, 0},
                    CallbackCase{"the sample's preview, flag 7", false, true, false, 0, 0, false, 0, 7},
                    CallbackCase{"4 x 2, rows without padding", false, false, false, 4, 2},
                    CallbackCase{"5 x 3, one padding byte", false, false, false, 5, 3},
                    CallbackCase{"33 x 7", false, false, false, 33, 7},
                    CallbackCase{"the minimal document from its file", true, false, false, -1, 1},
                    CallbackCase{"the minimal document", false, false, false, -1, 1}),
    test::ByTitle());

#ifndef _WIN32
// The scene renderer's floating point differs between toolchains, so the
// comparison with the scene itself runs on the build that made the sample.
TEST(RealHostSample, IsTheSceneItWasMadeFrom) {
  const std::vector<std::uint32_t> preview = test::PictureDocuments(kSample)[0].pixels;
  const tools::Picture scene = tools::RenderScene(256);
  ASSERT_EQ(scene.pixels.size(), preview.size());
  int mismatches = 0;
  for (std::size_t i = 0; i < preview.size(); ++i) mismatches += (scene.pixels[i] & 0xFFFFFF) != (preview[i] & 0xFFFFFF);
  EXPECT_EQ(mismatches, 0);
}
#endif

// ------------------------------------------------------ IsSupported as hosts call it

// The host's handle of the file, left at the offset; all bits set when it
// cannot be.
// Natively the module takes a file descriptor for a handle.
#ifdef _WIN32
SusieHandleOrAddress OpenHostFile(const std::string& path, long offset) {
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file != INVALID_HANDLE_VALUE && SetFilePointer(file, offset, nullptr, FILE_BEGIN) == static_cast<DWORD>(offset))
    return reinterpret_cast<SusieHandleOrAddress>(file);
  return ~SusieHandleOrAddress{0};
}
void CloseHostFile(SusieHandleOrAddress file) { CloseHandle(reinterpret_cast<HANDLE>(file)); }
#else
SusieHandleOrAddress OpenHostFile(const std::string& path, long offset) {
  const int file = open(path.c_str(), O_RDONLY);
  return file >= 0 && lseek(file, offset, SEEK_SET) == offset ? static_cast<SusieHandleOrAddress>(file) : ~SusieHandleOrAddress{0};
}
void CloseHostFile(SusieHandleOrAddress file) { close(static_cast<int>(file)); }
#endif

struct SupportCase {
  const char* title;
  std::string file;  // the sample, or a file written from `bytes`
  Bytes bytes;
  long offset;       // where the host leaves the handle before the call
  int expected;
};

std::vector<SupportCase> SupportCases() {
  const Bytes small = MakePreview(3, 2).bytes;
  Bytes prefixed(777 + small.size(), 'x');
  std::copy(small.begin(), small.end(), prefixed.begin() + 777);
  return {
      {"the sample", kSample, {}, 0, 1},
      {"a small document", "", small, 0, 1},
      {"a document after other bytes", "", prefixed, 777, 1},
      {"the same file from its start", "", prefixed, 0, 0},
      {"a text file named zvk", "", test::BytesOf("plain text, not a zorvik document"), 0, 0},
  };
}

// Through the host's file handle, and at the address of the first two
// kilobytes the host read from the same place.
TEST_F(RealHost, IsSupportedReadsAHostsFileHandleOrItsFirstTwoKilobytes) {
  test::CScopedWorkDir dir;
  for (const SupportCase& c : SupportCases()) {
    SCOPED_TRACE(c.title);
    std::string path = c.file;
    if (path.empty()) test::WriteFileBytes(path = "file.zvk", c.bytes);
    Bytes head;
    ASSERT_TRUE(test::ReadFileBytes(path, head));
    const SusieHandleOrAddress file = OpenHostFile(path, c.offset);
    ASSERT_LT(file, 0x10000u) << "an open file's handle, a small value";
    EXPECT_EQ(module.IsSupported(const_cast<char*>(path.c_str()), file), c.expected);
    CloseHostFile(file);
    head.erase(head.begin(), head.begin() + c.offset);
    head.resize(2048, 0);  // shorter files are padded with zeros, longer ones cut
    EXPECT_EQ(module.IsSupported(nullptr, reinterpret_cast<SusieHandleOrAddress>(head.data())), c.expected);
  }
}

// ------------------------------------------- the module goes before the picture

bool ModuleIsMapped() {
#ifdef _WIN32
  return GetModuleHandleA(ZVK_MODULE_FILE) != nullptr;
#else
  void* handle = dlopen(ModulePath().c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle != nullptr) dlclose(handle);
  return handle != nullptr;
#endif
}

// A viewer may unload its plug-ins while it still shows their pictures: the
// blocks belong to the host's process, not to the module.
TEST(RealHostUnload, BlocksOutliveTheModule) {
  const Preview preview = MakePreview(9, 4);
  test::HostBitmap small, large;
  {
    tools::CPluginModule module;
    ASSERT_TRUE(module.Load(ModulePath())) << module.Error();
    ASSERT_EQ(module.GetPicture(AsBuf(preview.bytes), static_cast<SusieLen>(preview.bytes.size()), 1,
                                &small.info, &small.bits, nullptr, 0),
              0);
    ASSERT_EQ(module.GetPicture(const_cast<char*>(kSample.c_str()), 0, 0, &large.info, &large.bits, RecordingCallback,
                                kHostData),
              0);
    module.Unload();
  }
  ASSERT_FALSE(ModuleIsMapped()) << "the module is still loaded";

  EXPECT_EQ(Mismatches(small, preview), 0);
  EXPECT_EQ(large.Width(), 256);
  EXPECT_EQ(large.Height(), 256);
#ifdef _WIN32
  ExpectHostBlocks(small.info, small.bits, 9, 4);
  ExpectHostBlocks(large.info, large.bits, 256, 256);
  for (HLOCAL* block : {&small.info, &small.bits, &large.info, &large.bits}) {
    EXPECT_EQ(LocalFree(*block), nullptr) << "LocalFree failed";
    *block = nullptr;
  }
#endif
}

// ------------------------------------------------------------ the host's locale

// The locales a host may set: the user's, and natively every one the
// machine has; under Wine also code pages by number.
std::vector<std::string> HostLocales() {
  std::vector<std::string> locales = {""};
#ifdef _WIN32
  locales.insert(locales.end(), {".1252", ".932", ".1251", ".850"});
#else
  if (std::FILE* list = popen("locale -a", "r")) {
    char name[256];
    while (std::fgets(name, sizeof name, list) != nullptr) locales.emplace_back(std::strtok(name, "\n"));
    pclose(list);
  }
#endif
  return locales;
}

// The picture in memory mode as the host gets it, header and bits, with how
// long the call took.
struct Rendered {
  int result = -1;
  Bytes info, bits;
  double seconds = 0;
};

Rendered Render(tools::CPluginModule& module, const Bytes& document) {
  Rendered rendered;
  test::HostBitmap bitmap;
  const auto start = std::chrono::steady_clock::now();
  rendered.result = module.GetPicture(AsBuf(document), static_cast<SusieLen>(document.size()), 1, &bitmap.info,
                                      &bitmap.bits, nullptr, 0);
  rendered.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (rendered.result != 0) return rendered;
  rendered.info = bitmap.InfoBytes();
  rendered.bits = bitmap.BitsBytes(BitmapStride(bitmap.Width()) * static_cast<std::size_t>(bitmap.Height()));
  return rendered;
}

TEST_F(RealHost, NoLocaleOfTheHostChangesAPicture) {
  Bytes sample;
  ASSERT_TRUE(test::ReadFileBytes(kSample, sample));
  const std::vector<test::PictureDocument> traps = test::LocaleTraps();
  const std::vector<std::pair<std::string, Bytes>> documents = {{"hidden nesting", traps[0].bytes},
                                                                {"hidden attributes", traps[1].bytes},
                                                                {"the sample", sample},
                                                                {"a small document", MakePreview(7, 5).bytes}};
  std::vector<Rendered> inC;
  for (const auto& document : documents) inC.push_back(Render(module, document.second));
  for (int i : {0, 1}) {  // the traps' own 4 x 3 preview under "C": header bytes 4 and 8
    ASSERT_EQ(inC[i].info.size(), 40u);
    EXPECT_TRUE(inC[i].info[4] == 4 && inC[i].info[8] == 3) << documents[i].first;
  }

  for (const std::string& locale : HostLocales()) {
    if (std::setlocale(LC_ALL, locale.c_str()) == nullptr) continue;
    for (std::size_t i = 0; i < documents.size(); ++i) {
      SCOPED_TRACE("locale \"" + locale + "\", " + documents[i].first);
      Rendered rendered;
      test::OnSmallStack([&] { rendered = Render(module, documents[i].second); });
      EXPECT_EQ(rendered.result, 0);
      EXPECT_TRUE(rendered.info == inC[i].info && rendered.bits == inC[i].bits) << "not the picture of the C locale";
      EXPECT_LT(rendered.seconds, 1.0);
    }
  }
  std::setlocale(LC_ALL, "C");
}

// ------------------------------------------------ threads in one current folder

// Hosts that fetch the next pictures ahead run requests on several threads,
// all in the host's one current folder, in memory and in file mode.
TEST_F(RealHost, EightThreadsInOneFolderGetTheirOwnPictures) {
  test::CScopedWorkDir dir;
  const Preview previews[] = {MakePreview(7, 5), MakePreview(3, 9)};
  const char* const names[] = {"a.zvk", "b.zvk"};
  for (int i = 0; i < 2; ++i) test::WriteFileBytes(names[i], previews[i].bytes);
  const int wrong = test::FailedRounds(8, 100, [&](std::size_t t, std::size_t request) {
    const std::size_t which = (t + request) % 2;
    const Preview& preview = previews[which];
    test::HostBitmap bitmap;
    const int result =
        request % 3 == 0
            ? module.GetPicture(const_cast<char*>(names[which]), 0, 0, &bitmap.info, &bitmap.bits, nullptr, 0)
            : module.GetPicture(AsBuf(preview.bytes), static_cast<SusieLen>(preview.bytes.size()), 1, &bitmap.info,
                                &bitmap.bits, nullptr, 0);
    return result == 0 && Mismatches(bitmap, preview) == 0;
  });
  EXPECT_EQ(wrong, 0) << "of 800 requests";
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"a.zvk", "b.zvk"})) << "nothing left behind";
}

#ifndef _WIN32
// ------------------------------- a current folder that cannot take the file

// Natively, as root: the current folder on a read-only mount, and on a full
// file system with 16 KiB left. Each document gives the picture it gives
// with room, in file and memory mode, and the folder stays as it was. A
// document whose XML fails only near its end would load from a cut copy.
struct FolderCase {
  const char* title;
  bool readOnly;
};

class RealHostFolder : public RealHost, public testing::WithParamInterface<FolderCase> {};

void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.title; }

// The folder's state for the check: its entries and the free bytes.
std::vector<std::string> EntriesOf(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Mounts a 1 MiB file system at folder in a mount namespace of this (forked)
// process, read-only or full but for 16 KiB; false where it cannot.
bool MountCramped(const std::string& folder, bool readOnly) {
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  if (mount("cramped", folder.c_str(), "tmpfs", 0, "size=1m") != 0) return false;
  if (readOnly) return mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, "size=1m") == 0;
  const std::string filler = folder + "/filler";
  const int fd = open(filler.c_str(), O_WRONLY | O_CREAT, 0600);
  if (fd < 0) return false;
  const std::vector<char> chunk(4096, 'x');
  off_t size = 0;
  for (ssize_t wrote; (wrote = write(fd, chunk.data(), chunk.size())) > 0;) size += wrote;
  const bool freed = size > 16384 && ftruncate(fd, size - 16384) == 0;
  close(fd);
  return freed;
}

TEST_P(RealHostFolder, GivesThePictureItGivesWithRoom) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  test::CScopedWorkDir dir;
  tools::Document lateError;
  lateError.xml = tools::ThumbXml(4, 3, "t") + std::string(100000, '\n');
  lateError.xml += "<x a=\"1\" a=\"1\"/>";  // a repeated attribute: TinyXML refuses the whole XML
  lateError.records.push_back(tools::CompressedRecord("t", tools::PixelBytes(MakePreview(4, 3).pixels)));
  const std::vector<Bytes> documents = {tools::DocumentBytes(lateError), MakePreview(7, 5).bytes};
  std::vector<std::string> paths;
  std::vector<Rendered> withRoom;
  for (std::size_t i = 0; i < documents.size(); ++i) {
    paths.push_back(dir.Path() + "/" + std::to_string(i) + ".zvk");
    test::WriteFileBytes(paths.back(), documents[i]);
    withRoom.push_back(Render(module, documents[i]));
  }
  paths.push_back(kSample);
  Bytes sample;
  ASSERT_TRUE(test::ReadFileBytes(kSample, sample));
  withRoom.push_back(Render(module, sample));
  const std::string folder = dir.Path() + "/cramped";
  std::filesystem::create_directory(folder);

  const pid_t child = fork();
  if (child == 0) {
    if (!MountCramped(folder, GetParam().readOnly) || chdir(folder.c_str()) != 0) _exit(77);
    const std::vector<std::string> before = EntriesOf(".");
    int wrong = 0;
    for (std::size_t i = 0; i < paths.size(); ++i) {
      Bytes bytes;
      test::ReadFileBytes(paths[i], bytes);
      const Rendered inMemory = Render(module, bytes);
      test::HostBitmap fromFile;
      const int result =
          module.GetPicture(const_cast<char*>(paths[i].c_str()), 0, 0, &fromFile.info, &fromFile.bits, nullptr, 0);
      wrong += inMemory.result != 0 || inMemory.bits != withRoom[i].bits || inMemory.info != withRoom[i].info;
      wrong += result != 0 || fromFile.InfoBytes() != withRoom[i].info;
    }
    _exit(wrong == 0 && EntriesOf(".") == before ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace here";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a picture differs, or the folder changed";
}

INSTANTIATE_TEST_SUITE_P(Folders, RealHostFolder,
                         testing::Values(FolderCase{"read-only", true}, FolderCase{"full", false}), test::ByTitle());
#endif

#ifdef ZVK_WIDE_CALLS
// ---------------------------------------------- the 64-bit module's wide calls

template <typename Fn>
Fn WideCall(const char* name) {
  // Through void*, as a host does: FARPROC's own type is no call's.
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA(ZVK_MODULE_FILE), name)));
}

// A name the ANSI code page cannot spell: Greek, CJK and an emoji.
TEST_F(RealHost, WideCallsOpenAFileTheAnsiCodePageCannotName) {
  const auto getPluginInfoW = WideCall<int(WINAPI*)(int, LPWSTR, int)>("GetPluginInfoW");
  const auto isSupportedW = WideCall<int(WINAPI*)(LPWSTR, SusieHandleOrAddress)>("IsSupportedW");
  const auto getPictureInfoW = WideCall<int(WINAPI*)(LPWSTR, SusieLen, SusieFlag, PictureInfo*)>("GetPictureInfoW");
  using PictureW = int(WINAPI*)(LPWSTR, SusieLen, SusieFlag, HLOCAL*, HLOCAL*, ProgressCallback, SusieData);
  const auto getPictureW = WideCall<PictureW>("GetPictureW");
  const auto getPreviewW = WideCall<PictureW>("GetPreviewW");
  ASSERT_TRUE(getPluginInfoW && isSupportedW && getPictureInfoW && getPictureW && getPreviewW);

  wchar_t info[32];
  EXPECT_EQ(getPluginInfoW(3, info, 32), 14);
  EXPECT_STREQ(info, L"zorvik (*.zvk)");

  test::CScopedWorkDir dir;
  const Preview preview = MakePreview(7, 5);
  std::wstring name = L"\u03A9\u6F22\U0001F5BC.zvk";
  const HANDLE created = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(created, INVALID_HANDLE_VALUE);
  DWORD wrote = 0;
  WriteFile(created, preview.bytes.data(), static_cast<DWORD>(preview.bytes.size()), &wrote, nullptr);
  CloseHandle(created);
  PictureInfo pictureInfo{};
  if (GetACP() != CP_UTF8) {  // Wine's code page follows the Unix locale: 1252 for en_US and C
    char ansi[MAX_PATH];
    WideCharToMultiByte(CP_ACP, 0, name.c_str(), -1, ansi, MAX_PATH, nullptr, nullptr);
    EXPECT_EQ(module.GetPictureInfo(ansi, 0, 0, &pictureInfo), 6) << "the A calls cannot reach it";
  }

  const HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(isSupportedW(&name[0], reinterpret_cast<SusieHandleOrAddress>(file)), 1);
  CloseHandle(file);
  EXPECT_EQ(getPictureInfoW(&name[0], 0, 0, &pictureInfo), 0);
  EXPECT_EQ(pictureInfo.colorDepth, 24);
  for (PictureW call : {getPictureW, getPreviewW}) {
    test::HostBitmap bitmap;
    ASSERT_EQ(call(&name[0], 0, 0, &bitmap.info, &bitmap.bits, nullptr, 0), 0);
    EXPECT_EQ(Mismatches(bitmap, preview), 0);
  }
  test::HostBitmap inMemory;  // memory mode as in the A calls
  ASSERT_EQ(getPictureW(reinterpret_cast<LPWSTR>(const_cast<unsigned char*>(preview.bytes.data())),
                        static_cast<SusieLen>(preview.bytes.size()), 1, &inMemory.info, &inMemory.bits, nullptr, 0),
            0);
  EXPECT_EQ(Mismatches(inMemory, preview), 0);
}
#endif

}  // namespace
