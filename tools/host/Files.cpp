#include "tools/host/Files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include "platform/Win32.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace ifzvk::tools {
namespace {

constexpr std::size_t kChunk = 1 << 16;
// Temporary names tried before giving up; a taken one is skipped.
constexpr int kAttempts = 100;

bool Fail(std::string& error, const std::string& message) {
  error = message;
  return false;
}

// The folder part of path with its separator ("" for a bare name).
std::string FolderOf(const std::string& path) {
#ifdef _WIN32
  const std::size_t end = path.find_last_of("/\\:");
#else
  const std::size_t end = path.find_last_of('/');
#endif
  return end == std::string::npos ? std::string() : path.substr(0, end + 1);
}

// A name that this process has not used before, also with several threads
// writing at once; another process may hold it.
std::string TemporaryName(const std::string& path) {
  static std::atomic<unsigned> serial{0};
#ifdef _WIN32
  const unsigned long process = GetCurrentProcessId();
#else
  const unsigned long process = static_cast<unsigned long>(getpid());
#endif
  return FolderOf(path) + ".zvk-" + std::to_string(process) + "-" + std::to_string(serial++) + ".part";
}

#ifdef _WIN32

std::string LastError() { return "error " + std::to_string(GetLastError()); }

#else

std::string LastError() { return std::strerror(errno); }

std::string NotRegular(mode_t mode) {
  const char* kind = S_ISDIR(mode)                     ? "a folder"
                     : S_ISFIFO(mode)                  ? "a pipe"
                     : S_ISCHR(mode) || S_ISBLK(mode)  ? "a device"
                     : S_ISSOCK(mode)                  ? "a socket"
                     : S_ISLNK(mode)                   ? "a symbolic link"
                                                       : "something";
  return std::string(kind) + ", not a regular file";
}

struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
};

#endif

}  // namespace

#ifdef _WIN32

CRegularFile::~CRegularFile() {
  if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
}

bool CRegularFile::Open(const std::string& path, std::string& error) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return Fail(error, LastError());
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Fail(error, "a folder, not a regular file");
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Fail(error, LastError());
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    return Fail(error, "a device or pipe, not a regular file");
  }
  file_ = file;
  return true;
}

bool ReadRegularFile(const std::string& path, std::uint64_t offset, std::size_t limit,
                     std::vector<unsigned char>& bytes, std::string& error) {
  bytes.clear();
  CRegularFile file;
  if (!file.Open(path, error)) return false;
  LARGE_INTEGER position;
  position.QuadPart = static_cast<LONGLONG>(std::min<std::uint64_t>(offset, std::numeric_limits<LONGLONG>::max()));
  if (!SetFilePointerEx(file.Get(), position, nullptr, FILE_BEGIN)) return Fail(error, LastError());
  std::vector<unsigned char> chunk(kChunk);
  while (bytes.size() < limit) {
    DWORD got = 0;
    const auto want = static_cast<DWORD>(std::min(kChunk, limit - bytes.size()));
    if (!ReadFile(file.Get(), chunk.data(), want, &got, nullptr)) return Fail(error, LastError());
    if (got == 0) break;
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
  }
  return true;
}

bool SameFile(const std::string& first, const std::string& second) {
  BY_HANDLE_FILE_INFORMATION info[2];
  const std::string* paths[2] = {&first, &second};
  for (int i = 0; i < 2; ++i) {
    // No access asked for: the file's identity, not its contents.
    const HANDLE file = CreateFileA(paths[i]->c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const BOOL known = GetFileInformationByHandle(file, &info[i]);
    CloseHandle(file);
    if (!known) return false;
  }
  return info[0].dwVolumeSerialNumber == info[1].dwVolumeSerialNumber &&
         info[0].nFileIndexHigh == info[1].nFileIndexHigh && info[0].nFileIndexLow == info[1].nFileIndexLow;
}

namespace {

// Empty when path may be replaced, else why not.
std::string RefusalToReplace(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::string();
  if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE))
    return "it exists and is not a regular file; it is left as it is";
  if (attributes & FILE_ATTRIBUTE_READONLY) return "it is read-only; it is left as it is";
  return std::string();
}

enum class Created { Yes, NameTaken, Failed };

Created CreateNew(const std::string& name, std::FILE*& stream) {
  const HANDLE file = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? Created::NameTaken : Created::Failed;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_BINARY | _O_WRONLY);
  if (fd < 0) {
    CloseHandle(file);
  } else if ((stream = _fdopen(fd, "wb")) == nullptr) {
    _close(fd);
  }
  return Created::Yes;  // the file exists; a null stream says that it cannot be written
}

bool SyncToDisk(std::FILE* stream) {
  return FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)))) != 0;
}

bool MoveIntoPlace(const std::string& from, const std::string& to) {
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

void RemoveFile(const std::string& path) { DeleteFileA(path.c_str()); }

}  // namespace

#else

CRegularFile::~CRegularFile() {
  if (file_ >= 0) close(file_);
}

bool CRegularFile::Open(const std::string& path, std::string& error) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return Fail(error, LastError());
  if (!S_ISREG(info.st_mode)) return Fail(error, NotRegular(info.st_mode));
  // Non-blocking, so that a file swapped for a pipe since cannot hold the open.
  Descriptor file{open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
  if (file.fd < 0) return Fail(error, LastError());
  if (fstat(file.fd, &info) != 0) return Fail(error, LastError());
  if (!S_ISREG(info.st_mode)) return Fail(error, NotRegular(info.st_mode));
  file_ = file.fd;
  file.fd = -1;
  return true;
}

bool ReadRegularFile(const std::string& path, std::uint64_t offset, std::size_t limit,
                     std::vector<unsigned char>& bytes, std::string& error) {
  bytes.clear();
  CRegularFile file;
  if (!file.Open(path, error)) return false;
  struct stat info;
  if (fstat(file.Get(), &info) != 0) return Fail(error, LastError());
  if (offset >= static_cast<std::uint64_t>(info.st_size)) return true;
  std::vector<unsigned char> chunk(kChunk);
  while (bytes.size() < limit) {
    const std::size_t want = std::min(kChunk, limit - bytes.size());
    const ssize_t got = pread(file.Get(), chunk.data(), want, static_cast<off_t>(offset + bytes.size()));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Fail(error, LastError());
    if (got == 0) break;
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
  }
  return true;
}

bool SameFile(const std::string& first, const std::string& second) {
  struct stat a, b;
  return stat(first.c_str(), &a) == 0 && stat(second.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

namespace {

std::string RefusalToReplace(const std::string& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return errno == ENOENT ? std::string() : LastError();
  if (!S_ISREG(info.st_mode)) return "it exists as " + NotRegular(info.st_mode) + "; it is left as it is";
  // No write permission, for this user or (as root) for anyone, marks a
  // file that its owner wants kept.
  if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || access(path.c_str(), W_OK) != 0)
    return "it is read-only; it is left as it is";
  return std::string();
}

enum class Created { Yes, NameTaken, Failed };

Created CreateNew(const std::string& name, std::FILE*& stream) {
  // O_EXCL: a new file, never an existing one and never through a link.
  const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return errno == EEXIST ? Created::NameTaken : Created::Failed;
  stream = fdopen(fd, "wb");
  if (stream == nullptr) close(fd);
  return Created::Yes;  // the file exists; a null stream says that it cannot be written
}

bool SyncToDisk(std::FILE* stream) { return fsync(fileno(stream)) == 0; }

// Copies the whole of the file `in` to the file `out` from its start and
// flushes it to the disk.
bool CopyAndSync(int in, int out) {
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = read(in, buffer, sizeof buffer);
    if (got == 0) return fsync(out) == 0;
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = write(out, buffer + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return false;
      done += put;
    }
  }
}

enum class Filled { NotEmpty, Yes, Failed };

// A caller may hand over an empty file of its own to be filled and then read
// the picture back through the descriptor it keeps open (tumbler's desktop
// thumbnailers do): renaming the new file over that name would leave the
// caller its empty file. An empty regular file holds nothing to lose, so it
// is filled in place from the complete temporary file instead; should that
// fail, it is emptied again.
Filled FillEmptyFile(const std::string& from, const std::string& to) {
  const int out = open(to.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (out < 0) return Filled::NotEmpty;  // the rename decides
  struct stat info;
  if (fstat(out, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size != 0) {
    close(out);
    return Filled::NotEmpty;
  }
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  bool copied = in >= 0 && CopyAndSync(in, out);
  if (in >= 0) close(in);
  if (!copied && ftruncate(out, 0) != 0) copied = false;
  copied = close(out) == 0 && copied;
  return copied ? Filled::Yes : Filled::Failed;
}

bool MoveIntoPlace(const std::string& from, const std::string& to) {
  switch (FillEmptyFile(from, to)) {
    case Filled::Yes: return unlink(from.c_str()) == 0 || errno == ENOENT;
    case Filled::Failed: return false;
    case Filled::NotEmpty: break;
  }
  return rename(from.c_str(), to.c_str()) == 0;
}

void RemoveFile(const std::string& path) { unlink(path.c_str()); }

}  // namespace

#endif

bool CReplacingFile::Open() {
  Discard();
  const std::string refusal = RefusalToReplace(path_);
  if (!refusal.empty()) return Fail(refusal);
  for (int attempt = 0; attempt < kAttempts && temporary_.empty(); ++attempt) {
    const std::string name = TemporaryName(path_);
    const CSignalsHeld held;  // created and registered for removal as one step
    const Created created = CreateNew(name, stream_);
    if (created == Created::NameTaken) continue;
    if (created == Created::Failed) return Fail("cannot make a temporary file beside it (" + LastError() + ")");
    temporary_ = name;
    removal_.Set(name, false);
  }
  if (temporary_.empty()) return Fail("cannot make a temporary file beside it: every name tried exists");
  if (stream_ == nullptr) return Fail("cannot write the temporary file " + temporary_);
  return true;
}

bool CReplacingFile::Write(const void* bytes, std::size_t size) {
  if (stream_ == nullptr) return Fail("nothing to write to");
  if (std::fwrite(bytes, 1, size, stream_) == size) return true;
  return Fail(std::string("cannot write the data (") + std::strerror(errno) + ")");
}

bool CReplacingFile::Commit() {
  if (stream_ == nullptr) return Fail("nothing to write");
  bool written = std::fflush(stream_) == 0 && std::ferror(stream_) == 0 && SyncToDisk(stream_);
  const std::string reason = LastError();
  written = std::fclose(stream_) == 0 && written;
  stream_ = nullptr;
  if (!written) return Fail("cannot write the data (" + reason + ")");
  const CSignalsHeld held;  // renamed and unregistered as one step
  if (!MoveIntoPlace(temporary_, path_)) return Fail("cannot put the new file in place (" + LastError() + ")");
  removal_.Clear();
  temporary_.clear();
  return true;
}

void CReplacingFile::Discard() {
  if (stream_ != nullptr) std::fclose(stream_);
  stream_ = nullptr;
  if (!temporary_.empty()) RemoveFile(temporary_);
  removal_.Clear();
  temporary_.clear();
}

bool CReplacingFile::Fail(const std::string& message) {
  const std::string reason = message;  // Discard may change errno, not the message
  Discard();
  error_ = reason;
  return false;
}

}  // namespace ifzvk::tools
