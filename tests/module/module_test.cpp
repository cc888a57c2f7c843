// The built module, loaded at run time and called through pointers of the
// interface's own types, as a viewer calls it.
#include <gtest/gtest.h>

#include <cstring>
#include <cstdint>
#include <string>
#include <vector>

#include "support/TestSupport.h"
#include "tools/host/PluginModule.h"

namespace {

using namespace ifzvk;
using ifzvk::test::Bytes;
using ifzvk::test::MinimalDocument;

std::string ModulePath() { return tools::ExecutableDirectory() + ZVK_MODULE_FILE; }

// The fixture loads the module before every test, and a failed load stops the test before its body
// can call through unset pointers.
class Module : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(module.Load(ModulePath())) << ModulePath() << ": " << module.Error(); }
  tools::CPluginModule module;
};

TEST_F(Module, AnswersLikeTheLibrary) {
  char info[64];
  for (int infono = 0; infono < 4; ++infono) {
    // The return value is the length of the copied string without its terminator, checked against
    // the library's own table for each of the four indices.
    EXPECT_EQ(module.GetPluginInfo(infono, info, sizeof info), static_cast<int>(std::strlen(test::kPluginInfo[infono])));
    EXPECT_STREQ(info, test::kPluginInfo[infono]);
  }
  // A five-byte buffer holds four characters and the terminator, so index 1 comes back cut to
  // "zorv" and the count is that of the cut string, 4.
  EXPECT_EQ(module.GetPluginInfo(1, info, 5), 4);
  EXPECT_STREQ(info, "zorv");
  // Index 4 is past the four entries and yields 0.
  EXPECT_EQ(module.GetPluginInfo(4, info, sizeof info), 0);

  Bytes document = MinimalDocument();
  // Padded to 2048 bytes so a check that reads a full header block stays inside the buffer.
  document.resize(2048, 0);
  EXPECT_EQ(module.IsSupported(nullptr, reinterpret_cast<SusieHandleOrAddress>(document.data())), 1);

  PictureInfo picture{};
  EXPECT_EQ(module.GetPictureInfo(reinterpret_cast<LPSTR>(document.data()), 20, 1, &picture), 0);
  EXPECT_EQ(picture.colorDepth, 24);
}

TEST_F(Module, GivesTheFallbackPictureInBothModes) {
  test::CScopedWorkDir dir;
  const Bytes document = MinimalDocument();
  test::WriteFileBytes("doc.zvk", document);
  char name[] = "doc.zvk";
  // Flag 0 is file mode, where buf is a file name and len an offset into it; flag 1 is memory
  // mode, where buf is the bytes and len their count.
  for (SusieFlag flag : {0u, 1u}) {
    test::HostBitmap bitmap;
    LPSTR buf = flag == 0 ? name : reinterpret_cast<LPSTR>(const_cast<unsigned char*>(document.data()));
    const auto len = static_cast<SusieLen>(flag == 0 ? 0 : document.size());
    ASSERT_EQ(module.GetPicture(buf, len, flag, &bitmap.info, &bitmap.bits, nullptr, 0), 0);
    EXPECT_EQ(bitmap.Width(), 1);
    EXPECT_EQ(bitmap.Height(), 1);
    EXPECT_EQ(bitmap.BitsBytes(4), (Bytes{0, 0, 0, 0}));
  }
  // Both modes together leave only the document in the directory, so file mode creates no file of
  // its own.
  EXPECT_TRUE(dir.Entries().size() == 1) << "nothing but the document is left behind";
}

// lData carries the address of an int that is bumped once per progress report.
int WINAPI CountingCallback(int /*nNum*/, int /*nDenom*/, SusieData lData) {
  ++*reinterpret_cast<int*>(lData);
  return 0;
}

// Many calls in a row through the interface's own pointer types, mixed with
// host-side work, must leave the host's state intact.
TEST_F(Module, SurvivesManyCallsThroughTheInterfaceTypes) {
  Bytes document = MinimalDocument();
  document.resize(2048, 0);
  char info[8];
  int total = 0;
  int callbacks = 0;
  for (int i = 0; i < 20000; ++i) {
    // i & 3 cycles through indices 0 to 3, so each is asked 5000 times.
    total += module.GetPluginInfo(i & 3, info, sizeof info);
    total += module.IsSupported(nullptr, reinterpret_cast<SusieHandleOrAddress>(document.data()));
    PictureInfo picture;
    total += module.GetPictureInfo(reinterpret_cast<LPSTR>(document.data()), 20, 1, &picture);
  }
  for (int i = 0; i < 2000; ++i) {
    test::HostBitmap bitmap;
    total += module.GetPreview(reinterpret_cast<LPSTR>(document.data()), 20, 1, &bitmap.info, &bitmap.bits,
                               CountingCallback, reinterpret_cast<SusieData>(&callbacks));
  }
  // The eight-byte buffer cuts the strings to at most 7 characters, giving lengths 4, 7, 5 and 7,
  // so 23 * 5000 = 115000. IsSupported adds 1 per pass (20000), and GetPictureInfo and GetPreview
  // add 0.
  const int infoLengths = 5000 * (4 + 7 + 5 + 7);  // strings cut to 7 characters
  EXPECT_EQ(total, infoLengths + 20000);
  // 2000 previews reporting progress twice each.
  EXPECT_EQ(callbacks, 4000);
}

#if defined(_WIN32) && defined(__i386__)
// Calls block[0] with the block[1..count] as its arguments, pushed by hand,
// and reports whether the stack pointer afterwards is where it was before:
// only then did the function remove exactly its own arguments.
std::uintptr_t CallWithStackCheck(const std::uintptr_t* block, unsigned count, bool* balanced) {
  // ESI keeps the stack pointer from before the pushes. The loop pushes block[count] down to
  // block[1], leaving the first argument on top. EDI takes the stack pointer after the call, and
  // ESP is then restored from ESI. For GetPluginInfo, count 3 means 12 bytes pushed, and only a
  // callee that pops those 12 bytes leaves EDI equal to ESI.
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

TEST_F(Module, EveryExportRemovesItsOwnArguments) {
  const auto address = [](auto function) { return reinterpret_cast<std::uintptr_t>(function); };
  Bytes document = MinimalDocument();
  document.resize(2048, 0);
  const auto data = address(document.data());
  char info[16];
  PictureInfo picture;
  // Reset to null after every call so a block freed in one pass is not freed again in the next.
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
    // One less than the block size, because block[0] is the function itself.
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

}  // namespace
