/*
 * Tests for CPrivateWorkDir and AbsolutePath, each begun inside a test::CScopedWorkDir whose Path
 * stands for the user's folder. Enter must make a new, empty folder directly under the temporary
 * root (owner-only outside Windows) and make it current. Leave must make current again the
 * directory that was current at Enter, and delete the folder with everything in it. Nested objects
 * stack, so that leaving in reverse order walks back one folder at a time. On POSIX, TMPDIR picks
 * the root, and an unusable root makes Enter fail without moving anywhere.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/TestSupport.h"
#include "tools/host/Paths.h"
#include "tools/host/WorkDir.h"

namespace {

namespace fs = std::filesystem;
using ifzvk::tools::CPrivateWorkDir;

// Read again on every call, so each check sees the directory that is current after the Enter or
// Leave before it.
fs::path Here() { return fs::current_path(); }

// What the module does in the folder: a file of its own under a relative name.
void WriteRelative(const char* name) { std::ofstream(name) << "<Zorvik/>"; }

TEST(CPrivateWorkDir, IsAFreshCurrentDirectoryInTheTemporaryFolderUntilLeft) {
  ifzvk::test::CScopedWorkDir user;
  const fs::path before = Here();
  CPrivateWorkDir dir;
  ASSERT_TRUE(dir.Enter()) << dir.Error();
  EXPECT_TRUE(fs::equivalent(Here(), dir.Path()));
  EXPECT_TRUE(fs::equivalent(fs::path(dir.Path()).parent_path(), ifzvk::tools::TemporaryRoot()));
  EXPECT_TRUE(fs::is_empty(dir.Path()));
#ifndef _WIN32
  EXPECT_EQ(fs::status(dir.Path()).permissions(), fs::perms::owner_all) << "readable by this user only";
#endif
  WriteRelative("_zvk-spi-tmp_.xml");
  EXPECT_TRUE(user.Entries().empty()) << "a relative name lands in the private folder";

  // Copied before Leave, so that the folder's removal can still be checked once the object has
  // left.
  const std::string path = dir.Path();
  EXPECT_TRUE(dir.Leave()) << dir.Error();
  EXPECT_TRUE(fs::equivalent(Here(), before));
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(dir.IsEntered());
}

// A link inside is removed, never followed: what it leads to stays.
TEST(CPrivateWorkDir, LeavingRemovesWhateverWasLeftInsideButNotWhatALinkLeadsTo) {
  ifzvk::test::CScopedWorkDir user;
  fs::create_directory("kept");
  WriteRelative("kept/file");
  std::string path;
  {
    CPrivateWorkDir dir;
    ASSERT_TRUE(dir.Enter()) << dir.Error();
    path = dir.Path();
    WriteRelative("left-behind.xml");
    fs::create_directories("nested/deeper");
    WriteRelative("nested/deeper/file");
#ifndef _WIN32
    // The link points back into the user's folder; a removal that followed it would delete
    // kept/file and fail the last check.
    fs::create_directory_symlink(fs::path(user.Path()) / "kept", "nested/link");
#endif
  }  // the destructor leaves
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(fs::equivalent(Here(), user.Path()));
  // A relative name again, which resolves in the user's folder only because the destructor made
  // that folder current.
  EXPECT_TRUE(fs::exists("kept/file"));
}

TEST(CPrivateWorkDir, EveryEnterMakesADifferentFolderAndEachLeaveReturnsOneStep) {
  ifzvk::test::CScopedWorkDir user;
  CPrivateWorkDir outer, inner;
  ASSERT_TRUE(outer.Enter()) << outer.Error();
  ASSERT_TRUE(inner.Enter()) << inner.Error();
  EXPECT_NE(outer.Path(), inner.Path());
  // Inner leaves first, which makes outer's folder current again rather than the user's.
  EXPECT_TRUE(inner.Leave());
  EXPECT_TRUE(fs::equivalent(Here(), outer.Path()));
  EXPECT_TRUE(outer.Leave());
  EXPECT_TRUE(fs::equivalent(Here(), user.Path()));
}

TEST(AbsolutePath, RelativeNamesMeanTheCurrentDirectory) {
  ifzvk::test::CScopedWorkDir user;
  const std::string absolute = ifzvk::tools::AbsolutePath("in/doc.zvk");
  EXPECT_TRUE(fs::path(absolute).is_absolute()) << absolute;
  EXPECT_EQ(fs::path(absolute).lexically_normal(), (fs::path(user.Path()) / "in" / "doc.zvk").lexically_normal());
  // An absolute path comes back unchanged.
  EXPECT_EQ(ifzvk::tools::AbsolutePath(absolute), absolute);
}

#ifndef _WIN32
// Puts TMPDIR back as it was when the test ends.
struct TmpdirGuard {
  const char* saved = std::getenv("TMPDIR");
  // A copy, because the setenv calls in the test may invalidate the pointer that getenv returned.
  std::string previous = saved != nullptr ? saved : "";
  ~TmpdirGuard() {
    if (saved != nullptr) {
      setenv("TMPDIR", previous.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }
};

// TMPDIR names the temporary folder; an unusable one is an error that changes nothing.
TEST(CPrivateWorkDir, FollowsTmpdirAndFailsCleanlyWhenItIsUnusable) {
  ifzvk::test::CScopedWorkDir user;
  TmpdirGuard guard;
  fs::create_directory("tmp");
  // Even with the trailing slash, the new folder's parent must be tmp itself.
  setenv("TMPDIR", (user.Path() + "/tmp/").c_str(), 1);
  {
    CPrivateWorkDir dir;
    ASSERT_TRUE(dir.Enter()) << dir.Error();
    EXPECT_TRUE(fs::equivalent(fs::path(dir.Path()).parent_path(), fs::path(user.Path()) / "tmp"));
  }
  // Leaving at the end of the scope removed the folder, so tmp is empty again.
  EXPECT_TRUE(fs::is_empty(fs::path(user.Path()) / "tmp"));

  setenv("TMPDIR", (user.Path() + "/missing").c_str(), 1);
  CPrivateWorkDir dir;
  EXPECT_FALSE(dir.Enter());
  EXPECT_NE(dir.Error().find("/missing"), std::string::npos) << dir.Error();
  EXPECT_FALSE(dir.IsEntered());
  // A failed Enter leaves the user's folder current.
  EXPECT_TRUE(fs::equivalent(Here(), user.Path()));
  EXPECT_TRUE(dir.Leave()) << "leaving a folder never entered does nothing";
}
#endif

}  // namespace
