// Names and kinds of paths as the tools need them.
#pragma once

#include <string>
#include <vector>

namespace ifzvk::tools {

// ASCII letters in lower case; other bytes as they are.
std::string Lower(std::string text);

// True when the name ends in extension (".png"), letter case aside, with
// something before it.
bool HasExtension(const std::string& name, const char* extension);

// What the name leads to (links followed): an existing folder; anything else
// that exists.
bool IsDirectory(const std::string& path);
bool IsFile(const std::string& path);

// path made absolute against the current directory (empty when the current
// directory cannot be told). An absolute path is returned as it is.
std::string AbsolutePath(const std::string& path);

// One entry of a folder, as a walk through a tree sees it: a folder to enter,
// a link (or junction) to a folder, which a walk does not follow, or anything
// else.
enum class EntryKind { Folder, FolderLink, Other };
struct FolderEntry {
  std::string name;
  EntryKind kind = EntryKind::Other;
};

// The folder's entries but "." and "..", sorted by name so that a walk goes
// the same way every time. False with a message in error.
bool ListFolder(const std::string& folder, std::vector<FolderEntry>& entries, std::string& error);

// Makes the folder and any missing folder above it; one that exists, also
// made meanwhile by another thread, is fine. False with a message in error.
bool MakeFolders(const std::string& folder, std::string& error);
// One folder, whose parent exists; one that exists is fine.
bool MakeFolder(const std::string& folder, std::string& error);

// True when both exist and path was modified after than (links followed).
bool IsNewer(const std::string& path, const std::string& than);

}  // namespace ifzvk::tools
