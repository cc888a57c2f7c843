// The module's version resource, read back the way the file's properties
// dialog reads it: GetFileVersionInfo and VerQueryValue, through the first
// translation. Each value of the resource is checked against the README on
// the build machine (tests/tools/pe_check.cpp); this shows that Windows finds
// them, and that the product is named as the plug-in list names it.
#include <gtest/gtest.h>

#ifdef _WIN32

#include <cstdio>
#include <string>
#include <vector>

#include "tools/host/PluginModule.h"

namespace {

TEST(VersionResource, NamesTheProductAsThePluginListDoes) {
  const std::string path = ifzvk::tools::ExecutableDirectory() + ZVK_MODULE_FILE;
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
  ASSERT_GT(size, 0u) << "no version resource in " << path;
  std::vector<char> data(size);
  ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, data.data()));
  struct Translation {
    WORD language, codePage;
  }* translations = nullptr;
  UINT bytes = 0;
  ASSERT_TRUE(VerQueryValueA(data.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations), &bytes));
  ASSERT_GE(bytes, sizeof(Translation));
  char key[64];
  std::snprintf(key, sizeof key, "\\StringFileInfo\\%04x%04x\\ProductName", translations[0].language,
                translations[0].codePage);
  char* text = nullptr;
  ASSERT_TRUE(VerQueryValueA(data.data(), key, reinterpret_cast<void**>(&text), &bytes));

  ifzvk::tools::CPluginModule module;
  ASSERT_TRUE(module.Load(path)) << module.Error();
  char name[64];
  ASSERT_GT(module.GetPluginInfo(1, name, sizeof name), 0);
  EXPECT_STREQ(text, name);

  VS_FIXEDFILEINFO* fixed = nullptr;
  ASSERT_TRUE(VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &bytes));
  ASSERT_GE(bytes, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010001u) << "1.1";
}

}  // namespace

#endif  // _WIN32
