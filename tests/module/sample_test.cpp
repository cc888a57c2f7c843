// The bundled sample document through the built module, in every input mode:
// the host receives exactly the preview the document stores, and natively
// exactly the scene it was made from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "support/StoredPreview.h"
#include "support/TestSupport.h"
#include "tools/host/PluginModule.h"
#ifndef _WIN32
#include "tools/make/Picture.h"
#endif

namespace {

using namespace ifzvk;
using ifzvk::test::Bytes;

const std::string kSample = std::string(ZVK_SOURCE_DIR) + "/examples/sample.zvk";
constexpr int kSide = 256;

class Sample : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(module.Load(tools::ExecutableDirectory() + ZVK_MODULE_FILE)) << module.Error();
    ASSERT_TRUE(test::ReadFileBytes(kSample, document)) << kSample;
    preview = test::StoredPreview(document, kSide * kSide);
  }
  tools::CPluginModule module;
  Bytes document;
  std::vector<std::uint32_t> preview;
};

// From its file, also 1001 bytes into one (odd, so nothing downstream can
// lean on alignment), with the fixed information, and from memory with other
// bits of the flag set; no temporary file is left behind.
TEST_F(Sample, EveryModeGivesTheStoredPreview) {
  test::CScopedWorkDir dir;
  Bytes prefixed(1001 + document.size(), 0x5A);
  std::copy(document.begin(), document.end(), prefixed.begin() + 1001);
  test::WriteFileBytes("sample-at-offset.zvk", prefixed);
  test::WriteFileBytes("sample.zvk", document);
  const struct {
    const char* file;  // null: memory mode
    std::size_t offset;
    SusieFlag flag;
    bool preview;  // GetPreview instead of GetPicture
  } cases[] = {{"sample.zvk", 0, 0, false}, {"sample-at-offset.zvk", 1001, 0, false}, {nullptr, 0, 1, true},
               {nullptr, 0, 7, true}};
  for (const auto& c : cases) {
    test::HostBitmap bitmap;
    const auto call = c.preview ? module.GetPreview : module.GetPicture;
    const auto buf = c.file != nullptr ? const_cast<char*>(c.file) : reinterpret_cast<LPSTR>(document.data());
    const auto len = static_cast<SusieLen>(c.file != nullptr ? c.offset : document.size());
    ASSERT_EQ(call(buf, len, c.flag, &bitmap.info, &bitmap.bits, nullptr, 0), 0);
    EXPECT_EQ(bitmap.Mismatches(kSide, kSide, preview), 0) << (c.file ? c.file : "memory");
    PictureInfo info{};
    EXPECT_EQ(module.GetPictureInfo(buf, len, c.flag, &info), 0);
    EXPECT_TRUE(info.width == 1 && info.colorDepth == 24);
  }
  EXPECT_EQ(dir.Entries().size(), 2u) << "no temporary file is left behind";
}

#ifndef _WIN32
// The scene renderer's floating point differs between toolchains, so the
// comparison with the scene itself runs on the build that made the sample.
TEST_F(Sample, IsTheSceneItWasMadeFrom) {
  const tools::Picture scene = tools::RenderScene(kSide);
  ASSERT_EQ(scene.pixels.size(), preview.size());
  int mismatches = 0;
  for (std::size_t i = 0; i < preview.size(); ++i) mismatches += (scene.pixels[i] & 0xFFFFFF) != (preview[i] & 0xFFFFFF);
  EXPECT_EQ(mismatches, 0);
}
#endif

}  // namespace
