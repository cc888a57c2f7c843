// The five calls as a host sees them, in both input modes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include "plugin/EntryPoints.h"
#include "support/CaseTitle.h"
#include "support/TestSupport.h"

namespace {

using namespace ifzvk;
using ifzvk::test::Bytes;
using ifzvk::test::HostBitmap;
using ifzvk::test::MinimalDocument;

Bytes Prefixed(std::size_t offset, const Bytes& body) {
  Bytes bytes(offset, 'x');
  bytes.insert(bytes.end(), body.begin(), body.end());
  return bytes;
}

// ---------------------------------------------------------------- GetPluginInfo

// Every string, whole and cut to every room from 1 character up, in both
// forms; out of range or without room, the buffer is left alone.
TEST(GetPluginInfo, CopiesEachStringCutToTheBuffer) {
  for (int infono = 0; infono < 4; ++infono) {
    const std::string text = test::kPluginInfo[infono];
    for (int buflen = 1; buflen <= static_cast<int>(text.size()) + 2; ++buflen) {
      const std::string stored = text.substr(0, static_cast<std::size_t>(buflen - 1));
      char buf[32];
      std::memset(buf, '#', sizeof buf);
      EXPECT_EQ(GetPluginInfo(infono, buf, buflen), static_cast<int>(stored.size())) << infono << "/" << buflen;
      EXPECT_STREQ(buf, stored.c_str());
      EXPECT_EQ(buf[buflen], '#') << "nothing written past buflen";
#ifdef ZVK_WIDE_CALLS
      wchar_t wide[32];
      EXPECT_EQ(GetPluginInfoW(infono, wide, buflen), static_cast<int>(stored.size())) << infono << "/" << buflen;
      EXPECT_EQ(std::wstring(wide), std::wstring(stored.begin(), stored.end()));
#endif
    }
  }
  for (const auto& [infono, buflen] : std::initializer_list<std::pair<int, int>>{
           {4, 64}, {-1, 64}, {1000, 64}, {1, 0}, {1, -1}, {0, -100}}) {
    char buf[64];
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(GetPluginInfo(infono, buf, buflen), 0) << infono << "/" << buflen;
    EXPECT_EQ(buf[0], '#');
  }
  EXPECT_EQ(GetPluginInfo(1, nullptr, 0), 0) << "no buffer and no room: nothing is read or written";
}

// ------------------------------------------------------------------ IsSupported

TEST(IsSupported, JudgesTheFirstSevenBytesAtAnAddress) {
  const struct {
    const char* bytes;
    int expected;
  } cases[] = {{"zorvixa", 1}, {"zorvixa and more", 1}, {"Zorvixa", 0}, {"ZORVIXA", 0}, {"zorvixb", 0},
               {"xzorvixa", 0}, {"zorvix\0a", 0}};
  for (const auto& c : cases) {
    Bytes bytes(c.bytes, c.bytes + 8);
    bytes.resize(2048, 0);
    EXPECT_EQ(IsSupported("whatever.bmp", reinterpret_cast<SusieHandleOrAddress>(bytes.data())), c.expected)
        << c.bytes;
  }
}

// The file's bytes from where the host left the handle; short files are
// judged by the bytes that arrived.
struct HandleCase {
  const char* name;
  std::string body;
  int expected;
};

class IsSupportedHandle : public testing::TestWithParam<HandleCase> {};

TEST_P(IsSupportedHandle, ReadsFromTheHandlesCurrentPosition) {
  test::CScopedWorkDir dir;
  const HandleCase c = GetParam();
  const std::string& body = c.body;
  test::WriteFileBytes("data.bin", Prefixed(3, test::BytesOf(body)));
  HANDLE file = CreateFileA("data.bin", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  ASSERT_EQ(SetFilePointer(file, 3, nullptr, FILE_BEGIN), 3u);
  const auto value = reinterpret_cast<SusieHandleOrAddress>(file);
  ASSERT_LT(value, 0x10000u) << "file handles are small values";

  EXPECT_EQ(IsSupported(nullptr, value), c.expected);

  // No seek back: the handle is left after the bytes that were read.
  char next[4] = {};
  DWORD got = 0;
  ASSERT_TRUE(ReadFile(file, next, 4, &got, nullptr));
  const std::string rest = body.size() > 20 ? body.substr(20, 4) : std::string();
  EXPECT_EQ(std::string(next, got), rest);
  CloseHandle(file);
}

INSTANTIATE_TEST_SUITE_P(
    Files, IsSupportedHandle,
    testing::Values(HandleCase{"magic", "zorvixa-after-the-header-bytes-", 1},
                    HandleCase{"capitals", "ZORVIXA-after-the-header-bytes-", 0},
                    HandleCase{"other", "GIF89a!-after-the-header-bytes-", 0}, HandleCase{"magic_only", "zorvixa", 1},
                    HandleCase{"magic_short", "zorvixa123", 1}, HandleCase{"magic_cut", "zorvi", 0},
                    HandleCase{"empty", "", 0}),
    [](const testing::TestParamInfo<HandleCase>& c) { return std::string(c.param.name); });

TEST(IsSupported, AHandleThatCannotBeReadIsNotSupported) {
  // 0xFFFF is below 0x10000, so it is taken as a handle; no such handle is open.
  EXPECT_EQ(IsSupported(nullptr, 0xFFFF), 0);
}

// ------------------------------------------------------------------- GetPicture

struct CallbackLog {
  std::vector<std::pair<int, int>> calls;
  int abortOnCall = 0;  // 1-based call that answers non-zero; 0 never
};

int WINAPI RecordingCallback(int nNum, int nDenom, SusieData lData) {
  auto* log = reinterpret_cast<CallbackLog*>(lData);
  log->calls.emplace_back(nNum, nDenom);
  return static_cast<int>(log->calls.size()) == log->abortOnCall ? 1 : 0;
}

int CallGetPicture(const Bytes& document, HostBitmap& bitmap, CallbackLog* log = nullptr) {
  return GetPicture(reinterpret_cast<LPCSTR>(document.data()), static_cast<SusieLen>(document.size()), 1,
                    &bitmap.info, &bitmap.bits, log != nullptr ? RecordingCallback : nullptr,
                    reinterpret_cast<SusieData>(log));
}

// Every field of the header, then the black pixel and the row's zero padding.
void ExpectOneByOneBlackBitmap(const HostBitmap& bitmap) {
  const BITMAPINFOHEADER header{40, 1, 1, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  const auto* bytes = reinterpret_cast<const unsigned char*>(&header);
  EXPECT_EQ(bitmap.InfoBytes(), Bytes(bytes, bytes + sizeof header));
  EXPECT_EQ(bitmap.BitsBytes(4), (Bytes{0, 0, 0, 0})) << "black pixel and zero padding";
}

// The minimal document in memory mode: stale bytes in new blocks, the 1 x 1
// image's own buffer refused, and the callback's calls with an abort at
// either; an early abort leaves the host's variables as they were.
struct MinimalCase {
  const char* title;
  bool staleBlocks, refuseImage, callback;
  int abortOnCall, expected;
  std::size_t calls;
  bool bitmap;
};

TEST(GetPicture, TheMinimalDocumentGivesABlackOneByOnePicture) {
  const MinimalCase cases[] = {
      {"stale bytes in new blocks would show", true, false, false, 0, Success, 0, true},
      {"an image without pixels", false, true, false, 0, Success, 0, true},
      {"the callback sees (0, 1) then (1, 1)", false, false, true, 0, Success, 2, true},
      {"an early abort creates nothing", false, false, true, 1, Aborted, 1, false},
      {"a late abort hands over the finished bitmap", false, false, true, 2, Aborted, 2, true},
  };
  const auto untouched = reinterpret_cast<HLOCAL>(static_cast<LONG_PTR>(0x5678));
  for (const MinimalCase& c : cases) {
    SCOPED_TRACE(c.title);
    test::FaultGuard faults;
    if (c.staleBlocks) sys::FillNewBlocks(0xCD);
    if (c.refuseImage) sys::FailCall(sys::FaultKind::HeapAlloc, 1);
    CallbackLog log;
    log.abortOnCall = c.abortOnCall;
    HostBitmap bitmap;
    if (!c.bitmap) bitmap.info = bitmap.bits = untouched;
    EXPECT_EQ(CallGetPicture(MinimalDocument(), bitmap, c.callback ? &log : nullptr), c.expected);
    std::vector<std::pair<int, int>> calls{{0, 1}, {1, 1}};
    calls.resize(c.calls);
    EXPECT_EQ(log.calls, calls);
    if (c.bitmap) {
      ExpectOneByOneBlackBitmap(bitmap);
    } else {
      EXPECT_TRUE(bitmap.info == untouched && bitmap.bits == untouched) << "host variables untouched";
      bitmap.info = bitmap.bits = nullptr;
    }
  }
}

// GetPictureInfo and GetPicture on one request: the fixed information, or
// the 1 x 1 picture after both of the callback's calls; a rejected request
// never reaches the callback and hands over no handle.
struct RequestCase {
  const char* file;  // null: memory mode on `bytes`
  Bytes bytes;
  SusieLen len;  // the offset in file mode
  SusieFlag flag;
  int expected;
};

TEST(GetPictureInfoAndGetPicture, NeedTwentyBytesAndTheMagicAtTheOffset) {
  test::CScopedWorkDir dir;
  const Bytes document = MinimalDocument(), upper = test::BytesOf("ZORVIXA-------------");
  const Bytes bad = test::BytesOf("zorvixA-------------"), cut(document.begin(), document.end() - 1);
  for (const std::size_t offset : {5, 7}) {
    test::WriteFileBytes("doc" + std::to_string(offset) + ".zvk", Prefixed(offset, document));
    test::WriteFileBytes("short" + std::to_string(offset) + ".zvk", Prefixed(offset, cut));
  }
  test::WriteFileBytes("bad.zvk", Prefixed(5, bad));
  std::filesystem::create_directory("folder.zvk");
  const RequestCase cases[] = {
      {nullptr, document, 20, 1, Success},         {nullptr, document, 19, 1, UnknownFormat},
      {nullptr, document, 0, 7, UnknownFormat},    {nullptr, document, 0, 1, UnknownFormat},
      {nullptr, upper, 20, 2, UnknownFormat},      {nullptr, bad, 20, 1, UnknownFormat},
      {nullptr, document, 20, 4 | 0x100, Success}, {"doc7.zvk", {}, 7, 0, Success},
      {"doc7.zvk", {}, 7, 8, Success},             {"doc7.zvk", {}, 7, 16, Success},
      {"doc7.zvk", {}, 0, 0, UnknownFormat},       {"doc7.zvk", {}, 8, 0, UnknownFormat},
      {"short7.zvk", {}, 7, 0, UnknownFormat},     {"doc7.zvk", {}, 1000, 0, UnknownFormat},
      {"doc5.zvk", {}, 5, 16 | 0x80, Success},     {"doc5.zvk", {}, 6, 0, UnknownFormat},
      {"doc5.zvk", {}, 25, 0, UnknownFormat},      {"doc5.zvk", {}, 1 << 20, 0, UnknownFormat},
      {"bad.zvk", {}, 5, 0, UnknownFormat},        {"short5.zvk", {}, 5, 0, UnknownFormat},
      {"missing.zvk", {}, 0, 0, FileReadError},    {".", {}, 0, 0, FileReadError},
      {"folder.zvk", {}, 0, 0, FileReadError},
  };
  for (const RequestCase& c : cases) {
    SCOPED_TRACE(std::string(c.file != nullptr ? c.file : "memory") + " " + std::to_string(c.len) + ", flag " +
                 std::to_string(c.flag));
    const LPCSTR buf = c.file != nullptr ? c.file : reinterpret_cast<LPCSTR>(c.bytes.data());
    PictureInfo info;
    std::memset(&info, 0xAB, sizeof info);
    EXPECT_EQ(GetPictureInfo(buf, c.len, c.flag, &info), c.expected);
    EXPECT_TRUE(c.expected != Success || (info.left == 0 && info.top == 0 && info.width == 1 && info.height == 1 &&
                                          info.x_density == 0 && info.y_density == 0 && info.colorDepth == 24 &&
                                          info.hInfo == nullptr))
        << "the fixed information";
    CallbackLog log;
    HostBitmap bitmap;
    EXPECT_EQ(GetPicture(buf, c.len, c.flag, &bitmap.info, &bitmap.bits, RecordingCallback,
                         reinterpret_cast<SusieData>(&log)),
              c.expected);
    if (c.expected == Success) ExpectOneByOneBlackBitmap(bitmap);
    EXPECT_EQ(log.calls.size(), c.expected == Success ? 2u : 0u) << "a rejected request never reaches the callback";
    EXPECT_TRUE(c.expected == Success || bitmap.info == nullptr);
  }
}

// A FIFO is no file: both calls that open a file answer 6 at once, without
// waiting for a writer that may never come.
TEST(FileMode, AFifoIsAReadErrorAtOnce) {
  test::CScopedWorkDir dir;
  if (!test::MakeFifo("pipe.zvk")) GTEST_SKIP() << "no FIFO can be made here";
  const std::function<int()> calls[] = {
      [] {
        PictureInfo info;
        return GetPictureInfo("pipe.zvk", 0, 0, &info);
      },
      [] {
        HostBitmap bitmap;
        return GetPicture("pipe.zvk", 0, 0, &bitmap.info, &bitmap.bits, nullptr, 0);
      },
  };
  for (const auto& call : calls) {
    auto answer = std::async(std::launch::async, call);
    if (answer.wait_for(std::chrono::seconds(1)) != std::future_status::ready) {
      ADD_FAILURE() << "the call waits on the FIFO";
#ifdef _WIN32
      test::RunUnix("sleep 1 3<>pipe.zvk");  // a writer comes and goes
#else
      const int writer = ::open("pipe.zvk", O_RDWR | O_NONBLOCK);
      answer.wait();
      if (writer >= 0) ::close(writer);
#endif
    }
    EXPECT_EQ(answer.get(), FileReadError);
  }
}

TEST(GetPicture, AnOffsetThatCannotBeSeekedToIsAReadError) {
  // A sparse file larger than 2 GiB: SetFilePointer without a high part
  // cannot reach offset 2^31, so the position it reports differs.
  test::CScopedWorkDir dir;
  test::WriteFileBytes("huge.zvk", MinimalDocument());
  std::error_code error;
  std::filesystem::resize_file("huge.zvk", 0x80000100ull, error);
  if (error) GTEST_SKIP() << "no sparse files here: " << error.message();
  HostBitmap bitmap;
  EXPECT_EQ(GetPicture("huge.zvk", static_cast<SusieLen>(0x80000000ull), 0, &bitmap.info, &bitmap.bits, nullptr, 0),
            FileReadError);
  PictureInfo info;
  EXPECT_EQ(GetPictureInfo("huge.zvk", static_cast<SusieLen>(0xFFFFFFFFull), 0, &info), FileReadError);
}

// A document no block can hold (the large files are sparse), or a failing
// local-memory call, counted as the module makes them: the document's block
// (file mode only), the header's, the bits'. No handle for the host, and the
// callback reached only before the work, if the document got that far.
struct BlockFault {
  const char* title;
  std::uint64_t fileSize;  // 0: the minimal document, in both modes
  SusieLen offset;
  sys::FaultKind kind;
  int nth;  // the failing call in file mode; 0: none
  int expected;
  std::size_t calls;
};

void PrintTo(const BlockFault& c, std::ostream* out) { *out << c.title; }

class GetPictureBlockFaults : public testing::TestWithParam<BlockFault> {};

TEST_P(GetPictureBlockFaults, LeaveNoHandleBehind) {
  const BlockFault& c = GetParam();
  test::CScopedWorkDir dir;
  test::FaultGuard faults;
  const Bytes document = MinimalDocument();
  test::WriteFileBytes("doc.zvk", document);
  std::error_code error;
  if (c.fileSize > 0) std::filesystem::resize_file("doc.zvk", c.fileSize, error);
  if (error) GTEST_SKIP() << "no sparse files here: " << error.message();
  for (SusieFlag mode : {0u, 1u}) {
    const int nth = c.nth - (mode == 1 && c.kind == sys::FaultKind::LocalAlloc ? 1 : 0);
    if (mode == 1 && (c.fileSize > 0 || nth < 1)) continue;  // only in file mode
    if (nth > 0) sys::FailCall(c.kind, nth);
    CallbackLog log;
    HostBitmap bitmap;
    const auto untouched = reinterpret_cast<HLOCAL>(static_cast<LONG_PTR>(0x1234));
    bitmap.info = bitmap.bits = untouched;
    const LPCSTR buf = mode == 0 ? "doc.zvk" : reinterpret_cast<LPCSTR>(document.data());
    const auto len = mode == 0 ? c.offset : static_cast<SusieLen>(document.size());
    EXPECT_EQ(GetPicture(buf, len, mode, &bitmap.info, &bitmap.bits, RecordingCallback,
                         reinterpret_cast<SusieData>(&log)),
              c.expected);
    EXPECT_EQ(bitmap.info, nullptr) << "no freed handle for the host to free twice";
    EXPECT_EQ(bitmap.bits, nullptr);
    EXPECT_EQ(log.calls.size(), c.calls);
    for (HLOCAL* handle : {&bitmap.info, &bitmap.bits})
      if (*handle == untouched) *handle = nullptr;  // not the host's to free
    sys::ClearFaults();
  }
}

constexpr std::uint64_t kFourGiB = 1ull << 32;
constexpr auto kAlloc = sys::FaultKind::LocalAlloc;

INSTANTIATE_TEST_SUITE_P(
    Faults, GetPictureBlockFaults,
    testing::Values(BlockFault{"the document block refused", kDocumentHeaderSize, 0, kAlloc, 1, OutOfMemory, 0},
                    BlockFault{"4 GiB and 16 bytes", kFourGiB + 16, 0, kAlloc, 0, OutOfMemory, 0},
                    BlockFault{"4 GiB and 4 KiB", kFourGiB + 4096, 0, kAlloc, 0, OutOfMemory, 0},
                    BlockFault{"4 GiB exactly after the offset", kFourGiB + 16, 16, kAlloc, 0, OutOfMemory, 0},
                    BlockFault{"header alloc", 0, 0, kAlloc, 2, OutOfMemory, 1},
                    BlockFault{"bits alloc", 0, 0, kAlloc, 3, OutOfMemory, 1},
                    BlockFault{"header lock", 0, 0, sys::FaultKind::LocalLock, 1, MemoryError, 1},
                    BlockFault{"bits lock", 0, 0, sys::FaultKind::LocalLock, 2, MemoryError, 1}),
    test::ByTitle());

TEST(GetPreview, GivesWhatGetPictureGives) {
  test::CScopedWorkDir dir;
  const Bytes document = MinimalDocument();
  test::WriteFileBytes("doc.zvk", document);
  for (SusieFlag flag : {0u, 1u}) {
    const LPCSTR buf = flag == 0 ? "doc.zvk" : reinterpret_cast<LPCSTR>(document.data());
    const auto len = static_cast<SusieLen>(flag == 0 ? 0 : document.size());
    HostBitmap picture, preview;
    EXPECT_EQ(GetPicture(buf, len, flag, &picture.info, &picture.bits, nullptr, 0),
              GetPreview(buf, len, flag, &preview.info, &preview.bits, nullptr, 0));
    EXPECT_EQ(picture.InfoBytes(), preview.InfoBytes());
    EXPECT_EQ(picture.BitsBytes(4), preview.BitsBytes(4));
  }
  HostBitmap preview;
  EXPECT_EQ(GetPreview("missing.zvk", 0, 0, &preview.info, &preview.bits, nullptr, 0), FileReadError);
}

}  // namespace
