/*
 * Answers what the tools ask of paths on the host: what a path leads to, a folder's entries with
 * their kinds, making folders, comparing modification times and making a path absolute. Windows
 * uses the ANSI calls; POSIX uses dirent, stat and std::filesystem. ListFolder sorts its entries
 * so that a walk repeats itself, and MakeFolders climbs to the nearest existing folder, then makes
 * each missing level from the top down through MakeFolder.
 */
#include "tools/host/Paths.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include "platform/Win32.h"
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <system_error>
#endif

namespace ifzvk::tools {

std::string Lower(std::string text) {
  for (char& c : text) {
    // Only ASCII letters change; bytes above 127, as in UTF-8 or a code page, are kept, so the
    // comparison in HasExtension ignores case for ASCII only.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

bool HasExtension(const std::string& name, const char* extension) {
  const std::size_t length = std::strlen(extension);
  // The size test demands something before the extension: ".png" alone is false, while "a.PNG"
  // gives ".PNG", lowered to ".png", so true.
  return name.size() > length && Lower(name.substr(name.size() - length)) == Lower(extension);
}

namespace {

#ifdef _WIN32
// Windows takes both slashes, so MakeFolders splits at either one.
const char kSeparators[] = "/\\";
#else
const char kSeparators[] = "/";
#endif

void SortByName(std::vector<FolderEntry>& entries) {
  // std::string's operator< compares bytes, so "B" sorts before "a"; no locale is involved.
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
}

}  // namespace

#ifdef _WIN32

// The ANSI calls, as everywhere in the Windows tools: mingw-w64's
// std::filesystem reads a narrow name as Latin-1 and writes it back as UTF-8,
// which would turn a name in the user's code page into another file.

bool IsDirectory(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsFile(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool ListFolder(const std::string& folder, std::vector<FolderEntry>& entries, std::string& error) {
  entries.clear();
  WIN32_FIND_DATAA entry;
  const HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) {
    error = "error " + std::to_string(GetLastError());
    return false;
  }
  do {
    const std::string name = entry.cFileName;
    if (name == "." || name == "..") continue;
    EntryKind kind = EntryKind::Other;
    // A folder that is also a reparse point (a junction or a link) is FolderLink; any entry that
    // is not a folder is Other.
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      kind = entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT ? EntryKind::FolderLink : EntryKind::Folder;
    entries.push_back({name, kind});
  } while (FindNextFileA(find, &entry));
  FindClose(find);
  SortByName(entries);
  return true;
}

bool MakeFolder(const std::string& folder, std::string& error) {
  // ERROR_ALREADY_EXISTS alone is not enough: a file with that name also gives it, and IsDirectory
  // turns that case into a failure.
  if (CreateDirectoryA(folder.c_str(), nullptr) || (GetLastError() == ERROR_ALREADY_EXISTS && IsDirectory(folder)))
    return true;
  error = "cannot make the folder " + folder + " (error " + std::to_string(GetLastError()) + ")";
  return false;
}

bool IsNewer(const std::string& path, const std::string& than) {
  WIN32_FILE_ATTRIBUTE_DATA a, b;
  return GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &a) &&
         GetFileAttributesExA(than.c_str(), GetFileExInfoStandard, &b) &&
         CompareFileTime(&a.ftLastWriteTime, &b.ftLastWriteTime) > 0;
}

std::string AbsolutePath(const std::string& path) {
  char buffer[MAX_PATH];
  const DWORD length = GetFullPathNameA(path.c_str(), MAX_PATH, buffer, nullptr);
  // A result of MAX_PATH or more means the buffer was too small, and it is returned as empty, like
  // a failed call.
  if (length == 0 || length >= MAX_PATH) return std::string();
  return std::string(buffer, length);
}

#else

namespace fs = std::filesystem;

bool IsDirectory(const std::string& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

bool IsFile(const std::string& path) {
  std::error_code error;
  // Anything that exists and is not a folder counts, a device or socket included.
  return fs::exists(path, error) && !fs::is_directory(path, error);
}

bool ListFolder(const std::string& folder, std::vector<FolderEntry>& entries, std::string& error) {
  entries.clear();
  DIR* const listing = opendir(folder.c_str());
  if (listing == nullptr) {
    error = std::strerror(errno);
    return false;
  }
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    EntryKind kind = EntryKind::Other;
    struct stat info;
    // The first fstatat does not follow links, so a link to a folder is not taken for a Folder;
    // the second one follows it. A dangling link stays Other.
    if (fstatat(dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISDIR(info.st_mode)) {
        kind = EntryKind::Folder;
      } else if (S_ISLNK(info.st_mode) && fstatat(dirfd(listing), entry->d_name, &info, 0) == 0 &&
                 S_ISDIR(info.st_mode)) {
        kind = EntryKind::FolderLink;
      }
    }
    entries.push_back({name, kind});
  }
  closedir(listing);
  SortByName(entries);
  return true;
}

bool MakeFolder(const std::string& folder, std::string& error) {
  // EEXIST also comes when a file has the name, so IsDirectory decides; a folder made by another
  // thread meanwhile passes.
  if (mkdir(folder.c_str(), 0777) == 0 || (errno == EEXIST && IsDirectory(folder))) return true;
  error = "cannot make the folder " + folder + " (" + std::strerror(errno) + ")";
  return false;
}

bool IsNewer(const std::string& path, const std::string& than) {
  struct stat a, b;
  if (stat(path.c_str(), &a) != 0 || stat(than.c_str(), &b) != 0) return false;
  // Seconds first, then nanoseconds; equal times give false.
  return a.st_mtim.tv_sec != b.st_mtim.tv_sec ? a.st_mtim.tv_sec > b.st_mtim.tv_sec
                                              : a.st_mtim.tv_nsec > b.st_mtim.tv_nsec;
}

std::string AbsolutePath(const std::string& path) {
  // The path is neither normalized nor resolved: "a/../b" is joined to the current directory as it
  // stands.
  if (fs::path(path).is_absolute()) return path;
  std::error_code error;
  const fs::path here = fs::current_path(error);
  return error ? std::string() : (here / path).string();
}

#endif

bool MakeFolders(const std::string& folder, std::string& error) {
  // Up to the nearest folder that exists, then down again making each.
  std::vector<std::string> missing;
  for (std::string part = folder; !part.empty() && !IsDirectory(part);) {
    missing.push_back(part);
    const std::size_t separator = part.find_last_of(kSeparators);
    if (separator == std::string::npos) break;
    // For "out/a/b" with only "out" existing, missing becomes "out/a/b" and then "out/a". A
    // separator at index 0 keeps "/" so the root is tested; a name without any separator ends the
    // climb.
    part.resize(separator == 0 ? 1 : separator);
  }
  // In reverse order, so that each parent is made before its children.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it)
    if (!MakeFolder(*it, error)) return false;
  return true;
}

}  // namespace ifzvk::tools
