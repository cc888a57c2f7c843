// zvk-thumb: renders zorvik documents' preview pictures through the plug-in
// module, loaded at run time as a viewer loads it, and writes them as PNG or
// BMP files, optionally shrunk to thumbnails; or reports what the module
// answers about them (--info). Also the desktop thumbnailer's command, whose
// --no-fallback reads the preview through the document layer instead.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "document/FileSource.h"
#include "document/Limits.h"
#include "document/Preview.h"
#include "document/Source.h"
#include "image/Scale.h"
#include "plugin/Dib.h"
#include "tools/host/Cli.h"
#include "tools/host/Files.h"
#include "tools/host/Interrupt.h"
#include "tools/host/Paths.h"
#include "tools/host/PluginModule.h"
#include "tools/host/WorkDir.h"
#include "tools/image_io/Bmp.h"
#include "tools/image_io/Png.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>
#endif

// Where an installed module lives, relative to the installed tool ("." when
// beside it); set by the build from the install layout.
#ifndef ZVK_MODULE_RELDIR
#define ZVK_MODULE_RELDIR "."
#endif

namespace {

using namespace ifzvk;
using namespace ifzvk::tools;

// Largest --size accepted.
constexpr long kMaxBox = 32768;
// Most threads for -j: each holds registrations for removal on interrupt.
constexpr long kMaxThreads = tools::kMaxRegisteringThreads;
// How often the main thread looks whether the workers are done, in
// milliseconds, while it waits for interrupts.
constexpr int kWaitSlice = 20;

// The usage text, around this build's default folder format and module.
const char kUsageHead[] =
    "usage: zvk-thumb [OPTIONS] INPUT.zvk OUTPUT.png|OUTPUT.bmp\n"
    "       zvk-thumb [OPTIONS] INPUT.zvk... FOLDER\n"
    "       zvk-thumb -r [OPTIONS] INPUT.zvk|INPUT-FOLDER... FOLDER\n"
    "       zvk-thumb --info [--module PATH] [--offset N] [INPUT.zvk...]\n"
    "Renders the preview picture of zorvik documents through the plug-in module and\n"
    "writes it as a PNG or 24-bit BMP file, chosen by OUTPUT's extension. Into an\n"
    "existing FOLDER each INPUT goes under its own name with the extension of --format.\n"
    "  -j N           render on N threads (default: one per processor, at most 64)\n"
    "  -r             an INPUT-FOLDER stands for the *.zvk files in its tree (links\n"
    "                 to folders are not followed); its sub-folders are made again\n"
    "                 under FOLDER as needed\n"
    "  --update       leave an output alone that is newer than its input\n"
    "  --size N       shrink the picture to fit within N x N pixels, keeping its\n"
    "                 aspect ratio (area averaging; a smaller picture stays as it is)\n"
    "  --format F     png or bmp: the files written into a FOLDER (default ";
const char kUsageMiddle[] =
    ")\n"
    "  --info         print the module's information strings and, for each INPUT,\n"
    "                 the module's answers to IsSupported and GetPictureInfo\n"
    "  --module PATH  the plug-in module to load (default: ";
const char kUsageTail[] =
    ")\n"
    "  --offset N     each document starts N bytes into its file (default 0)\n"
    "  --quiet        print nothing on success, and no progress line\n"
    "  --no-fallback  for thumbnailers: a document without a usable preview gives\n"
    "                 no file and exit code 8 instead of the plug-in's 1 x 1 black\n"
    "                 stand-in (a one-pixel preview counts as none: it shows\n"
    "                 nothing as a thumbnail); the documents are read where they\n"
    "                 lie, without the module, so a large one costs what its\n"
    "                 preview costs\n"
    "  --             the arguments that follow are files, even if they start with -\n"
    "INPUT must be a regular file. An existing OUTPUT is replaced only by a complete\n"
    "new file; a read-only one, or one that is not a regular file, is left alone.\n"
    "Exit codes: 0 written, 1 usage, 2 module cannot be loaded (not with\n"
    "--no-fallback), 3 not a zorvik document, 4 input cannot be read or is no\n"
    "regular file, 5 the plug-in failed or memory ran out, 6 output cannot be\n"
    "written (or is the input itself), 7 no private working folder for the\n"
    "plug-in, 8 no usable preview (--no-fallback).\n"
    "With several inputs the tool goes on after a failure and exits with the code\n"
    "of the first one in input order (walked folders in the order of names), on any\n"
    "number of threads. --update counts a job it leaves alone as written.\n";

enum class Format { None, Png, Bmp };

struct Options {
  std::string module;
  std::vector<std::string> files;  // as given: inputs, then the output unless --info
  unsigned long offset = 0;
  int box = 0;  // --size, 0 when not given
  Format format = Format::None;
  bool info = false;
  bool quiet = false;
  bool noFallback = false;
  bool recursive = false;
  bool update = false;
  unsigned threads = 0;  // -j, 0 when not given
};

// One document to render: names as the user gave them for messages, absolute
// ones for the work, since the current directory changes during GetPicture.
struct Job {
  std::string input;
  std::string inputPath;
  std::string output;
  std::string outputPath;
  std::string outputFolder;  // absolute; made before writing when not empty (-r)
  std::string walkError;     // a folder of the tree that could not be listed (-r)
  Format format = Format::None;
};

// ---------------------------------------------------------------------------
// Options.

bool ParseNumber(const char* text, unsigned long limit, unsigned long& value) {
  if (text == nullptr || *text < '0' || *text > '9') return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtoul(text, &end, 10);
  return errno == 0 && *end == '\0' && value <= limit;
}

const char* FormatName(Format format) { return format == Format::Png ? "png" : "bmp"; }

Format DefaultFolderFormat() { return tools::CanWritePng() ? Format::Png : Format::Bmp; }

Format FormatOfName(const std::string& path) {
  if (tools::HasExtension(path, ".png")) return Format::Png;
  if (tools::HasExtension(path, ".bmp")) return Format::Bmp;
  return Format::None;
}

std::string UsageText() {
  std::string modules = std::string(tools::DefaultModuleName()) + " beside this program";
  if (std::string(ZVK_MODULE_RELDIR) != ".") modules += ",\n                 else in " ZVK_MODULE_RELDIR "/ relative to it";
  return kUsageHead + std::string(FormatName(DefaultFolderFormat())) + kUsageMiddle + modules + kUsageTail;
}

// Returns -1 when the options are complete, else the exit code.
int ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (arg == "--help" || arg == "-h") {
      return Usage(UsageText(), true);
    } else if (arg == "--module") {
      if (value == nullptr) return Fail(kUsage, "--module needs the module's path");
      options.module = argv[++i];
    } else if (arg == "--offset") {
      ++i;
      if (!ParseNumber(value, 0xFFFFFFFFul, options.offset))
        return Fail(kUsage, "--offset needs a whole number of bytes");
    } else if (arg == "--size") {
      ++i;
      unsigned long box = 0;
      if (!ParseNumber(value, kMaxBox, box) || box == 0)
        return Fail(kUsage, "--size needs a whole number of pixels from 1 to " + std::to_string(kMaxBox));
      options.box = static_cast<int>(box);
    } else if (arg == "--format") {
      ++i;
      const std::string name = value != nullptr ? tools::Lower(value) : std::string();
      if (name == "png") {
        options.format = Format::Png;
      } else if (name == "bmp") {
        options.format = Format::Bmp;
      } else {
        return Fail(kUsage, "--format needs png or bmp");
      }
    } else if (arg == "--info") {
      options.info = true;
    } else if (arg == "--quiet") {
      options.quiet = true;
    } else if (arg == "--no-fallback") {
      options.noFallback = true;
    } else if (arg == "-r") {
      options.recursive = true;
    } else if (arg == "--update") {
      options.update = true;
    } else if (arg == "-j") {
      ++i;
      unsigned long threads = 0;
      if (!ParseNumber(value, kMaxThreads, threads) || threads == 0)
        return Fail(kUsage, "-j needs a whole number of threads from 1 to " + std::to_string(kMaxThreads));
      options.threads = static_cast<unsigned>(threads);
    } else if (arg == "--") {
      for (++i; i < argc; ++i) options.files.push_back(argv[i]);
    } else if (arg.size() > 1 && arg[0] == '-') {
      return Fail(kUsage, "unknown option " + arg + " (see --help)");
    } else {
      options.files.push_back(arg);
    }
  }
  if (!options.info && options.files.size() < 2) return Fail(kUsage, "expected INPUT and OUTPUT (see --help)");
  return -1;
}

// ---------------------------------------------------------------------------
// What to write where.

bool IsSeparator(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

// "dir/name.zvk" -> "name.<extension>"; a leading dot does not start an extension.
std::string OutputName(const std::string& input, Format format) {
  std::size_t start = input.size();
  while (start > 0 && !IsSeparator(input[start - 1])) --start;
  std::string name = input.substr(start);
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name + "." + FormatName(format);
}

std::string Absolute(const std::string& path, int& code) {
  std::string absolute = tools::AbsolutePath(path);
  if (absolute.empty()) code = Fail(kUsage, "cannot resolve " + path + " against the current directory");
  return absolute;
}

// One input as the jobs see it: a file named on the command line, or one
// found in a folder's tree (-r) with the sub-folder it lies in.
struct Input {
  std::string name;    // as the user gave it, or the folder's name as given joined with the path in the tree
  std::string folder;  // the sub-folder in the tree, "" or ending in '/'
  std::string error;   // the folder that holds it could not be listed
};

// The *.zvk files in the tree under `folder`, in the order of their names,
// each folder's own before those of its sub-folders. A link to a folder is
// not followed. A folder that cannot be listed becomes an input of its own
// that fails when its turn comes, so that the exit code stays that of the
// first failure in input order.
void WalkFolder(const std::string& folder, const std::string& below, std::vector<Input>& inputs) {
  const std::string shown = IsSeparator(folder.back()) ? folder : folder + "/";
  std::vector<tools::FolderEntry> entries;
  std::string error;
  if (!tools::ListFolder(shown + below, entries, error)) {
    inputs.push_back({shown + below, below, error});
    return;
  }
  for (const tools::FolderEntry& entry : entries)
    if (entry.kind == tools::EntryKind::Other && tools::HasExtension(entry.name, ".zvk"))
      inputs.push_back({shown + below + entry.name, below, std::string()});
  for (const tools::FolderEntry& entry : entries)
    if (entry.kind == tools::EntryKind::Folder) WalkFolder(folder, below + entry.name + "/", inputs);
}

// Returns -1 with the jobs, else the exit code.
int PlanJobs(const Options& options, std::vector<Job>& jobs) {
  int code = -1;
  const std::string& output = options.files.back();
  std::vector<Input> inputs;
  bool walked = false;
  for (auto name = options.files.begin(); name != options.files.end() - 1; ++name) {
    if (options.recursive && tools::IsDirectory(*name)) {
      WalkFolder(*name, std::string(), inputs);
      walked = true;
    } else {
      inputs.push_back({*name, std::string(), std::string()});
    }
  }
  const bool folder = tools::IsDirectory(output);
  if (!folder && walked)
    return Fail(kUsage, "with -r a folder's documents go into an existing folder: " + output);
  if (!folder && inputs.size() > 1)
    return Fail(kUsage, "with several inputs the last argument must be an existing folder: " + output);
  Format format = folder ? (options.format != Format::None ? options.format : DefaultFolderFormat())
                         : FormatOfName(output);
  if (!folder && options.format != Format::None)
    return Fail(kUsage, "--format is for an output folder; a file's extension chooses its format");
  if (format == Format::None)
    return Fail(kUsage, "OUTPUT must end in .png or .bmp, or be an existing folder: " + output);
  if (format == Format::Png && !tools::CanWritePng())
    return Fail(kUsage, "this build writes BMP files only; PNG output needs the native build with libpng");

  std::map<std::string, std::string> inputByOutput;
  for (const Input& input : inputs) {
    Job job;
    job.input = input.name;
    job.format = format;
    job.walkError = input.error;
    if (!input.error.empty()) {
      jobs.push_back(job);
      continue;
    }
    if (folder) {
      job.output = output;
      if (!IsSeparator(job.output.back())) job.output += '/';
      job.output += input.folder + OutputName(input.name, format);
    } else {
      job.output = output;
    }
    job.inputPath = Absolute(job.input, code);
    job.outputPath = Absolute(job.output, code);
    if (!input.folder.empty()) {
      job.outputFolder = job.outputPath;
      while (!IsSeparator(job.outputFolder.back())) job.outputFolder.pop_back();
      job.outputFolder.pop_back();
    }
    if (code >= 0) return code;
#ifdef _WIN32
    const std::string key = tools::Lower(job.outputPath);  // Windows file names ignore case
#else
    const std::string& key = job.outputPath;
#endif
    const auto [previous, added] = inputByOutput.emplace(key, input.name);
    if (!added)
      return Fail(kUsage, previous->second + " and " + input.name + " would both be written to " + job.output);
    jobs.push_back(job);
  }
  return -1;
}

// ---------------------------------------------------------------------------
// The module.

// The module the user named, else the first that exists of: beside this
// program, then in the install layout's module folder relative to it.
int LoadModule(const Options& options, tools::CPluginModule& module, std::string& path) {
  if (!options.module.empty()) {
    path = options.module;
  } else {
    const std::string here = tools::ExecutableDirectory();
    std::vector<std::string> candidates{here + tools::DefaultModuleName()};
    if (std::string(ZVK_MODULE_RELDIR) != ".")
      candidates.push_back(here + ZVK_MODULE_RELDIR + "/" + tools::DefaultModuleName());
    for (const std::string& candidate : candidates) {
      if (tools::IsFile(candidate)) {
        path = candidate;
        break;
      }
    }
    if (path.empty()) {
      std::string tried;
      for (const std::string& candidate : candidates) tried += (tried.empty() ? "" : " or ") + candidate;
      return Fail(kCannotLoad, "cannot load the plug-in module: there is none at " + tried + " (see --module)");
    }
  }
  if (!module.Load(path)) return Fail(kCannotLoad, "cannot load the plug-in module " + path + ": " + module.Error());
  return -1;
}

// ---------------------------------------------------------------------------
// Reading the first bytes, as viewers do before they ask for a picture.

struct Head {
  std::vector<char> bytes = std::vector<char>(2048, 0);  // zero-padded
  std::size_t count = 0;                                 // bytes that came from the file
};

// Only a regular file is read: the module would wait forever on a pipe.
int ReadHead(const std::string& shown, const std::string& path, unsigned long offset, Head& head) {
  std::vector<unsigned char> bytes;
  std::string error;
  if (!tools::ReadRegularFile(path, offset, head.bytes.size(), bytes, error))
    return Fail(kCannotRead, "cannot read " + shown + ": " + error);
  std::copy(bytes.begin(), bytes.end(), head.bytes.begin());
  head.count = bytes.size();
  return -1;
}

// The first 2 KiB of the document, zero-padded, by address.
int AskSupportedByAddress(const tools::CPluginModule& module, const std::string& path, const Head& head) {
  std::string name = path;
  return module.IsSupported(&name[0], reinterpret_cast<SusieHandleOrAddress>(head.bytes.data()));
}

// ---------------------------------------------------------------------------
// --info

const char* ResultText(int result) {
  switch (result) {
    case Success: return "success";
    case Aborted: return "aborted";
    case UnknownFormat: return "not a document of this kind";
    case OutOfMemory: return "out of memory";
    case MemoryError: return "memory error";
    case FileReadError: return "file read error";
    default: return "not a result code of the interface";
  }
}

std::string PictureInfoText(int result, const PictureInfo& info) {
  std::string text = std::to_string(result) + " (" + ResultText(result) + ")";
  if (result != Success) return text;
  return text + ": " + std::to_string(info.width) + " x " + std::to_string(info.height) + " at " +
         std::to_string(info.colorDepth) + " bits, left " + std::to_string(info.left) + ", top " +
         std::to_string(info.top) + ", density " + std::to_string(info.x_density) + " x " +
         std::to_string(info.y_density) + ", " + (info.hInfo != nullptr ? "text attached" : "no text");
}

// IsSupported with an open file, positioned at the document, as its handle.
std::string AskSupportedByHandle(const tools::CPluginModule& module, const std::string& path, unsigned long offset) {
  std::string name = path;
  std::string answer;
#ifdef _WIN32
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "not asked: the file cannot be opened";
  const auto value = reinterpret_cast<SusieHandleOrAddress>(file);
  if (SetFilePointer(file, static_cast<LONG>(offset), nullptr, FILE_BEGIN) != offset) {
    answer = "not asked: the file cannot be positioned";
  } else if (value >= 0x10000) {
    answer = "not asked: the handle's value is too large to pass as one";
  } else {
    answer = std::to_string(module.IsSupported(&name[0], value));
  }
  CloseHandle(file);
#else
  const int file = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (file < 0) return "not asked: the file cannot be opened";
  if (lseek(file, static_cast<off_t>(offset), SEEK_SET) != static_cast<off_t>(offset)) {
    answer = "not asked: the file cannot be positioned";
  } else if (file >= 0x10000) {
    answer = "not asked: the descriptor's value is too large to pass as a handle";
  } else {
    answer = std::to_string(module.IsSupported(&name[0], static_cast<SusieHandleOrAddress>(file)));
  }
  close(file);
#endif
  return answer;
}

// What the document layer finds in the document from `offset` on: the
// preview's size, or why the module shows the 1 x 1 picture instead.
std::string PreviewText(const std::string& path, unsigned long offset) {
  std::vector<unsigned char> document;
  std::string error;
  if (!tools::ReadRegularFile(path, offset, static_cast<std::size_t>(limits::kMaxDocumentBytes), document, error))
    return "not read: " + error;
  qoru::CImage32 image;
  const PreviewProblem problem = ReadDocumentPreview(document.data(), document.size(), image);
  if (problem != PreviewProblem::None) return std::string("none, the module shows 1 x 1: ") + DescribePreviewProblem(problem);
  return std::to_string(image.width) + " x " + std::to_string(image.height);
}

// The module's answers for one document, one per line, then the preview the
// document holds or why it has none; kDone, or the code of what made the
// document unreadable or no zorvik document.
int DescribeDocument(const tools::CPluginModule& module, const std::string& input, unsigned long offset) {
  int code = -1;
  const std::string path = Absolute(input, code);
  Head head;
  if (code < 0) code = ReadHead(input, path, offset, head);
  if (code >= 0) return code;
  Say(input);
  const int byAddress = AskSupportedByAddress(module, path, head);
  Say("  IsSupported (file handle): " + AskSupportedByHandle(module, path, offset));
  Say("  IsSupported (first bytes): " + std::to_string(byAddress));
  std::string name = path;
  PictureInfo info{};
  int result = module.GetPictureInfo(&name[0], static_cast<SusieLen>(offset), 0, &info);
  Say("  GetPictureInfo (file, offset " + std::to_string(offset) + "): " + PictureInfoText(result, info));
  if (result == Success) tools::FreeBlock(info.hInfo);
  info = PictureInfo{};
  result = module.GetPictureInfo(head.bytes.data(), static_cast<SusieLen>(head.count), 1, &info);
  Say("  GetPictureInfo (first " + std::to_string(head.count) + " bytes): " + PictureInfoText(result, info));
  if (result == Success) tools::FreeBlock(info.hInfo);
  if (byAddress != 0) Say("  preview: " + PreviewText(path, offset));
  return byAddress == 0 ? kNotADocument : kDone;
}

// --info: the module's strings, then each document; the first failure's code.
int Info(const tools::CPluginModule& module, const std::string& modulePath, const Options& options) {
  Say("module " + modulePath);
  for (int index = 0; index < 64; ++index) {
    char text[256] = {};
    if (module.GetPluginInfo(index, text, sizeof text) <= 0) break;
    Say("  GetPluginInfo " + std::to_string(index) + ": " + text);
  }
  int exitCode = kDone;
  for (const std::string& input : options.files) {
    const int code = DescribeDocument(module, input, options.offset);
    if (exitCode == kDone) exitCode = code;
  }
  return exitCode;
}

// ---------------------------------------------------------------------------
// Rendering.

// Counts the plug-in's progress reports; the tool never asks it to stop.
int WINAPI Progress(int /*nNum*/, int /*nDenom*/, SusieData lData) {
  ++*reinterpret_cast<int*>(lData);
  return 0;
}

struct Blocks {
  HLOCAL info = nullptr;
  HLOCAL bits = nullptr;
  ~Blocks() {
    tools::FreeBlock(info);
    tools::FreeBlock(bits);
  }
};

struct Picture {
  qoru::PictureSize size;
  std::vector<std::uint32_t> pixels;  // BGRX, rows from the top
};

// The module's 24-bit bottom-up bitmap as top-down pixels; false for any other
// kind of bitmap.
bool ReadBitmap(const Blocks& blocks, Picture& picture) {
  BITMAPINFOHEADER header;
  std::memcpy(&header, tools::LockBlock(blocks.info), sizeof header);
  tools::UnlockBlock(blocks.info);
  // The module's previews hold at most 2^30 pixels (4 bytes each, counted in
  // 32 bits), which keeps every size below far inside the integer types.
  if (header.biBitCount != 24 || header.biWidth < 1 || header.biHeight < 1 ||
      static_cast<std::uint64_t>(header.biWidth) * static_cast<std::uint64_t>(header.biHeight) > (1u << 30))
    return false;
  picture.size = {static_cast<int>(header.biWidth), static_cast<int>(header.biHeight)};
  const auto width = static_cast<std::size_t>(header.biWidth);
  const auto height = static_cast<std::size_t>(header.biHeight);
  const std::size_t stride = BitmapStride(static_cast<int>(header.biWidth));
  const auto* bits = static_cast<const unsigned char*>(tools::LockBlock(blocks.bits));
  picture.pixels.resize(width * height);
  for (std::size_t y = 0; y < height; ++y) {
    const unsigned char* row = bits + (height - 1 - y) * stride;
    for (std::size_t x = 0; x < width; ++x) {
      picture.pixels[y * width + x] = 0xFF000000u | row[3 * x] | (static_cast<std::uint32_t>(row[3 * x + 1]) << 8) |
                                      (static_cast<std::uint32_t>(row[3 * x + 2]) << 16);
    }
  }
  tools::UnlockBlock(blocks.bits);
  return true;
}

// GetPicture in file mode, run inside a private working folder: the thread's
// own, entered here the first time and kept (workDir), else a fresh one for
// this request alone.
int GetPicture(const tools::CPluginModule& module, const Job& job, unsigned long offset, Picture& picture,
               tools::CPrivateWorkDir* workDir) {
  tools::CPrivateWorkDir ownWorkDir;
  tools::CPrivateWorkDir& folder = workDir != nullptr ? *workDir : ownWorkDir;
  if (!folder.Enter()) return Fail(kNoWorkDir, "no private working folder for the plug-in: " + folder.Error());
  std::string name = job.inputPath;
  Blocks blocks;
  int progressCalls = 0;
  const int result = module.GetPicture(&name[0], static_cast<SusieLen>(offset), 0, &blocks.info, &blocks.bits,
                                       Progress, reinterpret_cast<SusieData>(&progressCalls));
  if (workDir == nullptr && !folder.Leave()) return Fail(kNoWorkDir, folder.Error());
  switch (result) {
    case Success:
      break;
    case UnknownFormat:
      return Fail(kNotADocument, "not a zorvik document: " + job.input);
    case FileReadError:
      return Fail(kCannotRead, "cannot read " + job.input);
    default:
      return Fail(kFailed, "the plug-in failed with code " + std::to_string(result) + " (" +
                                     ResultText(result) + ") on " + job.input);
  }
  if (!ReadBitmap(blocks, picture))
    return Fail(kFailed, "the plug-in returned a bitmap of an unexpected kind for " + job.input);
  return -1;
}

// The thumbnailer's route (--no-fallback): the document layer reads the
// preview where it lies in the file, so a document costs its header, its XML
// section and its preview's record whatever its size, where the module's file
// mode reads the whole of it into one block first. The answers are the
// module route's: a document without a usable preview is exit 8 here, as its
// 1 x 1 stand-in is there.
int ReadPreview(const Job& job, unsigned long offset, Picture& picture) {
  tools::CRegularFile file;
  std::string error;
  if (!file.Open(job.inputPath, error)) return Fail(kCannotRead, "cannot read " + job.input + ": " + error);
  qoru::CFileSource source(file.Get(), offset);
  qoru::CImage32 image;
  const PreviewProblem problem = ReadDocumentPreview(source, image);
  switch (problem) {
    case PreviewProblem::None:
      break;
    case PreviewProblem::NotADocument:
      return Fail(kNotADocument, "not a zorvik document: " + job.input);
    case PreviewProblem::ReadFailed:
      return Fail(kCannotRead, "cannot read " + job.input);
    case PreviewProblem::OutOfMemory:
      throw std::bad_alloc();
    default:
      return Fail(kNoPreview, "no usable preview in " + job.input + ": " + DescribePreviewProblem(problem));
  }
  picture.size = {image.width, image.height};
  const std::size_t count = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
  // As the module's bitmap carries it: byte 3 dropped, and black where the
  // image has no buffer.
  picture.pixels.assign(count, 0xFF000000u);
  if (image.pixels != nullptr)
    for (std::size_t i = 0; i < count; ++i) picture.pixels[i] |= image.pixels[i] & 0x00FFFFFFu;
  return -1;
}

int WriteOutput(const Job& job, const Picture& picture) {
  std::string error;
  if (!job.outputFolder.empty() && !tools::MakeFolders(job.outputFolder, error))
    return Fail(kCannotWrite, "cannot write " + job.output + ": " + error);
  const bool written =
      job.format == Format::Png
          ? tools::WritePng(job.outputPath, picture.size.width, picture.size.height, picture.pixels, error)
          : tools::WriteBmp(job.outputPath, picture.size.width, picture.size.height, picture.pixels, error);
  if (!written) return Fail(kCannotWrite, "cannot write " + job.output + ": " + error);
  return -1;
}

// module is null in the --no-fallback route, which does not use it; workDir
// as for GetPicture.
int Render(const tools::CPluginModule* module, const Options& options, const Job& job,
           tools::CPrivateWorkDir* workDir) {
  if (!job.walkError.empty()) return Fail(kCannotRead, "cannot read the folder " + job.input + ": " + job.walkError);
  if (options.update && tools::IsNewer(job.outputPath, job.inputPath)) {
    if (!options.quiet) Say("up to date: " + job.output);
    return kDone;
  }
  if (tools::SameFile(job.inputPath, job.outputPath))
    return Fail(kCannotWrite, "not writing " + job.output + ": it is the input " + job.input + " itself");
  Picture picture;
  int code = -1;
  if (options.noFallback) {
    code = ReadPreview(job, options.offset, picture);
  } else {
    Head head;
    code = ReadHead(job.input, job.inputPath, options.offset, head);
    if (code >= 0) return code;
    if (AskSupportedByAddress(*module, job.inputPath, head) == 0)
      return Fail(kNotADocument, "not a zorvik document: " + job.input);
    code = GetPicture(*module, job, options.offset, picture, workDir);
  }
  if (code >= 0) return code;
  // A one-pixel preview shows nothing as a thumbnail; the module also answers
  // a document without a usable preview with one pixel.
  if (options.noFallback && picture.size.width == 1 && picture.size.height == 1)
    return Fail(kNoPreview, "no usable preview in " + job.input);

  const qoru::PictureSize full = picture.size;
  if (options.box > 0) {
    const qoru::PictureSize fitted = qoru::FitWithin(full, options.box);
    if (fitted.width != full.width || fitted.height != full.height) {
      std::vector<std::uint32_t> scaled(static_cast<std::size_t>(fitted.width) * static_cast<std::size_t>(fitted.height));
      if (!qoru::ScaleByAreaAverage(picture.pixels.data(), full, scaled.data(), fitted)) throw std::bad_alloc();
      picture.pixels = std::move(scaled);
      picture.size = fitted;
    }
  }
  code = WriteOutput(job, picture);
  if (code >= 0) return code;
  if (!options.quiet) {
    std::string line = "wrote " + job.output + " (" + std::to_string(picture.size.width) + " x " +
                       std::to_string(picture.size.height);
    if (picture.size.width != full.width || picture.size.height != full.height)
      line += " from " + std::to_string(full.width) + " x " + std::to_string(full.height);
    Say(line + ")");
  }
  return kDone;
}

// Pictures can be large; running out of memory fails this input only.
int RenderOrReportMemory(const tools::CPluginModule* module, const Options& options, const Job& job,
                         tools::CPrivateWorkDir* workDir) {
  try {
    return Render(module, options, job, workDir);
  } catch (const std::bad_alloc&) {
    return Fail(kFailed, "out of memory while rendering " + job.input);
  }
}

// ---------------------------------------------------------------------------
// Running the jobs.

// The processors this process may run on.
unsigned CountProcessors() {
#ifndef _WIN32
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
#endif
  return std::max(1u, std::thread::hardware_concurrency());
}

// The jobs' state, shared by the threads: each takes the next job in input
// order and puts its code in the job's place, so that the exit code is that
// of the first failure in input order whichever finishes first.
struct Run {
  const tools::CPluginModule* module = nullptr;  // null in the --no-fallback route
  const Options* options = nullptr;
  const std::vector<Job>* jobs = nullptr;
  std::vector<int> codes;
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> done{0};
  std::atomic<unsigned> workersEnded{0};
  std::atomic<bool> workDirLost{false};  // a thread's private folder could not be removed
};

void RunJobs(Run& run, tools::CPrivateWorkDir* workDir) {
  const std::size_t count = run.jobs->size();
  for (std::size_t i; (i = run.next++) < count;) {
    run.codes[i] = RenderOrReportMemory(run.module, *run.options, (*run.jobs)[i], workDir);
    ShowProgress(++run.done, count);
  }
}

// A worker thread. The module's file mode writes a temporary file of one
// fixed name in the current directory. On Linux the thread first takes a
// current directory of its own (unshare(CLONE_FS)) and keeps one private
// folder for its life; where that is refused it ends without taking a job,
// and the main thread does what the workers leave (RunAll). On Windows the
// current directory is the process's: sharedWorkDir is the one private folder
// that every thread works in, which the module allows (several requests in one
// folder: a request whose file name is taken reads the XML section from
// memory instead, with the same picture).
void Work(Run& run, tools::CPrivateWorkDir* sharedWorkDir) {
  tools::CPrivateWorkDir ownWorkDir;
  tools::CPrivateWorkDir* workDir = sharedWorkDir;
#ifndef _WIN32
  if (run.module != nullptr) {
    if (unshare(CLONE_FS) != 0) {
      ++run.workersEnded;
      return;
    }
    workDir = &ownWorkDir;
  }
#endif
  RunJobs(run, workDir);
  if (!ownWorkDir.Leave()) {
    Fail(kNoWorkDir, ownWorkDir.Error());
    run.workDirLost = true;
  }
  ++run.workersEnded;
}

// Renders every job on up to `threads` threads; the first failure's code in
// input order, else kDone.
int RunAll(const tools::CPluginModule* module, const Options& options, const std::vector<Job>& jobs,
           unsigned threads) {
  Run run;
  run.module = module;
  run.options = &options;
  run.jobs = &jobs;
  run.codes.assign(jobs.size(), kDone);
  ShowProgress(0, jobs.size());
  tools::CPrivateWorkDir sharedWorkDir;
#ifdef _WIN32
  // Entered once, by this thread, before any worker runs.
  if (threads > 1 && module != nullptr && !sharedWorkDir.Enter()) threads = 1;
#endif
  if (threads > 1) {
    // Made before the workers start, so that they block the interrupt signals
    // for their whole life and this thread takes them (Interrupt.h).
    tools::CInterruptWait interrupts;
    std::vector<std::thread> workers;
    for (unsigned i = 0; i < threads; ++i) {
      try {
        workers.emplace_back(Work, std::ref(run), sharedWorkDir.IsEntered() ? &sharedWorkDir : nullptr);
      } catch (const std::system_error&) {
        break;  // fewer threads; this one does what is left
      }
    }
    while (run.workersEnded < workers.size()) interrupts.Wait(kWaitSlice);
    for (std::thread& worker : workers) worker.join();
  }
  if (!sharedWorkDir.Leave()) {
    Fail(kNoWorkDir, sharedWorkDir.Error());
    run.workDirLost = true;
  }
  // One thread, or what the workers could not take: a fresh private folder
  // for each request, and the interrupt handler on this thread.
  RunJobs(run, nullptr);
  ClearProgress();
  for (const int code : run.codes)
    if (code != kDone) return code;
  return run.workDirLost ? kNoWorkDir : kDone;
}

}  // namespace

int main(int argc, char** argv) {
  SetToolName("zvk-thumb");
  Options options;
  int code = ParseOptions(argc, argv, options);
  if (code >= 0) return code;
  std::vector<Job> jobs;
  if (!options.info) {
    code = PlanJobs(options, jobs);
    if (code >= 0) return code;
  }

  // The thumbnailer's route reads documents without the module.
  tools::CPluginModule module;
  if (options.info || !options.noFallback) {
    std::string modulePath;
    code = LoadModule(options, module, modulePath);
    if (code >= 0) return code;
    if (options.info) return Info(module, modulePath, options);
  }

  tools::RemoveWorkDirOnInterrupt(kTemporaryXmlFile);
  EnableProgress(!options.quiet && jobs.size() > 1);
  const unsigned threads = options.threads > 0 ? options.threads : std::min<unsigned>(CountProcessors(), kMaxThreads);
  return RunAll(options.noFallback ? nullptr : &module, options, jobs,
                static_cast<unsigned>(std::min<std::size_t>(threads, jobs.size())));
}
