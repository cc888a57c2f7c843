// zvk-bench-memory: what one picture request costs in memory and time, on
// documents that state far more than they hold, on hostile XML and on
// ordinary documents. Every request runs in a fresh process of its own, so
// that each peak is its own (Linux: it reads /proc/self/status).
//
//   zvk-bench-memory [--host HOST] [--module PATH] [--sample PATH] [--zeros N] [--only TEXT]... [--smoke]
//       prints the table; HOST is module (file-mode GetPicture, the default),
//       gdk-pixbuf, qt5 or qt6 (through zvk-bench-memory-HOST beside this
//       program); --module names what the host loads (the module, the
//       gdk-pixbuf loader, or the Qt folder holding imageformats/); --zeros
//       sets how many zero bytes the largest honest record inflates to
//       (default 4 GiB less the pixels before them); --only keeps the
//       documents whose title contains TEXT; --smoke makes every document
//       small, for a run of a few seconds. Exits 0 only when every request
//       gave the picture, or the lack of one, that its document should give.
//   zvk-bench-memory [--module PATH] --one-call PATH
//       one request on PATH; prints its answer, time and memory figures
//   zvk-bench-memory --preview-cost [--runs N] [--smoke] [--wine32 BIN] [--wine64 BIN] [--only TEXT]...
//       what one preview costs in each host, each run a fresh process of the
//       host's own program, on large documents against the sample: the
//       installed-style gdk-pixbuf-thumbnailer with the build's loader,
//       zvk-thumb's thumbnailer route, Qt 5 and Qt 6, KDE's thumbnail
//       plug-in, and with BIN (a Windows build's bin folder) the WIC decoder
//       and the Explorer handler under Wine; the median of N runs (5; 1 with --smoke, whose documents
//       are small). --only keeps the hosts whose name contains TEXT. Exits 0
//       only when every host gave the sample's picture for every document.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "bench/BenchCases.h"
#include "bench/PeakMemory.h"
#include "tools/image_io/Png.h"
#include "tools/writer/DocumentWriter.h"

namespace {

using namespace ifzvk;
using namespace ifzvk::bench;

constexpr double kMiB = 1024.0 * 1024.0;

int OneCall(const std::string& module, const std::string& path) {
  SteadyHeap();
  tools::CPluginModule plugin;
  std::string error;
  if (!LoadModule(plugin, module, error)) {
    std::fprintf(stderr, "zvk-bench-memory: %s\n", error.c_str());
    return 1;
  }
  const MemoryBefore before;
  HLOCAL info = nullptr;
  HLOCAL bits = nullptr;
  const auto start = std::chrono::steady_clock::now();
  const int result = plugin.GetPicture(const_cast<LPSTR>(path.c_str()), 0, 0, &info, &bits, nullptr, 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  long width = 0;
  long height = 0;
  if (const auto* header = static_cast<const BITMAPINFOHEADER*>(tools::LockBlock(info))) {
    width = header->biWidth;
    height = header->biHeight;
    tools::UnlockBlock(info);
  }
  tools::FreeBlock(info);
  tools::FreeBlock(bits);
  PrintRequest(before, result, width, height, seconds);
  return 0;
}

// The bytes of the XML section that document/Limits.h lets TinyXML have
// (kMaxXmlBytes), for the documents at that limit.
constexpr std::size_t kXmlLimitBytes = 4 * 1024 * 1024;

struct MemoryCase {
  std::string title;
  std::function<Bytes()> bytes;
  double previewBytes;  // P: what the record really gives the picture
  long width, height;   // the preview; 0 x 0 where the document gives none
  bool xmlRefused;      // the XML scan keeps the section from TinyXML
};

// How much smaller the documents are for --smoke.
struct Sizes {
  std::uint64_t zeros;
  long siblings;        // a count past the node limit
  int fillerMiB;
  std::vector<std::size_t> largeNodeBytes;
};

Bytes DocumentOf(const tools::Document& document) { return tools::DocumentBytes(document); }

std::string MiBText(std::size_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

// 5000000 as "5,000,000".
std::string Grouped(long count) {
  std::string text = std::to_string(count);
  for (std::size_t at = text.size(); at > 3; at -= 3) text.insert(at - 3, ",");
  return text;
}

std::vector<MemoryCase> Cases(const std::string& sample, const Sizes& sizes) {
  const Bytes pixel = tools::PixelBytes({0x00302010u});
  // Two pixels, so that the preview differs from the 1 x 1 fallback picture.
  const Bytes pair = tools::PixelBytes({0x00302010u, 0x00302010u});
  const auto claim = [pixel](int side) {
    const auto bytes = static_cast<std::uint32_t>(side) * static_cast<std::uint32_t>(side) * 4u;
    return DocumentOf(tools::StatedPreviewDocument(side, side, "t", tools::Deflate(pixel), bytes));
  };
  const auto ordinary = [](int side, bool compressed, int fillerMiB) {
    return BuildDocument(DocumentShape{side, compressed, fillerMiB}).bytes;
  };
  const auto square = [](int side) { return 4.0 * side * side; };
  // A 2 x 1 preview whose XML section also holds `inner` beside the Thumb.
  const std::string head = "<Zorvik><Thumb width=\"2\" height=\"1\" bin=\"t\"/>";
  const std::string tail = "</Zorvik>";
  const auto withXml = [pair, head, tail](const std::function<std::string()>& inner) {
    tools::Document document;
    document.xml = head + inner() + tail;
    document.records.push_back(tools::StoredRecord("t", pair));
    return DocumentOf(document);
  };
  const auto repeat = [](const std::string& text, long count) {
    std::string out;
    out.reserve(text.size() * static_cast<std::size_t>(count));
    for (long i = 0; i < count; ++i) out += text;
    return out;
  };
  const auto attributes = [](long count) {
    std::string out = "<a";
    for (long i = 0; i < count; ++i) out += " a" + std::to_string(i) + "=''";
    return out + "/>";
  };
  const std::uint64_t zeros = sizes.zeros;
  const long siblings = sizes.siblings;
  std::vector<MemoryCase> cases = {
      {"32767 x 32767 stated, one pixel held", [=] { return claim(32767); }, 0, 0, 0, false},
      {"16384 x 16384 stated, one pixel held", [=] { return claim(16384); }, 0, 0, 0, false},
      {"8192 x 8192 stated, one pixel held", [=] { return claim(8192); }, 0, 0, 0, false},
      {"2 x 1 in a record inflating to " + std::to_string(zeros + 8) + " bytes",
       [=] {
         return DocumentOf(tools::StatedPreviewDocument(2, 1, "t", tools::DeflateWithZeros(pair, zeros),
                                                         static_cast<std::uint32_t>(zeros + 8)));
       },
       8, 2, 1, false},
      {"strip 0 x 1073741823 stated", [=] { return DocumentOf(tools::StatedPreviewDocument(0, 1073741823, "t", tools::Deflate(pixel), 4)); }, 0, 0, 0, false},
      {"XML nested 40,000 deep", [=] { return withXml([=] { return repeat("<a>", 40000) + repeat("</a>", 40000); }); }, 0, 0, 0, true},
      {"XML element with 100,000 attributes", [=] { return withXml([=] { return attributes(100000); }); }, 0, 0, 0, true},
      {"XML of " + Grouped(siblings) + " empty siblings", [=] { return withXml([=] { return repeat("<a/>", siblings); }); }, 0, 0, 0, true},
      {"XML of 65,000 empty siblings, within its limits", [=] { return withXml([=] { return repeat("<a/>", 65000); }); }, 8, 2, 1, false},
  };
  // One large comment, text, attribute value or CDATA section: `bytes` of it,
  // or, for 0, as much as fills the XML section to its limit.
  const struct {
    const char* kind;
    std::string open, close;
  } nodes[] = {{"comment", "<!--", "-->"}, {"text", "", ""}, {"attribute value", "<a v='", "'/>"},
               {"CDATA", "<![CDATA[", "]]>"}};
  std::vector<std::size_t> largeNodeBytes = sizes.largeNodeBytes;
  largeNodeBytes.insert(largeNodeBytes.begin(), 0);
  for (const std::size_t bytes : largeNodeBytes) {
    for (const auto& node : nodes) {
      const std::size_t fill = bytes != 0 ? bytes : kXmlLimitBytes - head.size() - tail.size() - node.open.size() - node.close.size();
      const std::string title = bytes != 0 ? "XML holding one " + MiBText(bytes) + " " + node.kind
                                           : std::string("XML holding one ") + node.kind + ", section at its limit";
      cases.push_back({title, [=] { return withXml([=] { return node.open + std::string(fill, '-') + node.close; }); },
                       bytes != 0 ? 0.0 : 8.0, bytes != 0 ? 0 : 2, bytes != 0 ? 0 : 1, bytes != 0});
    }
  }
  const std::vector<MemoryCase> rest = {
      {"strip 0 x 65535, the longest", [=] { return DocumentOf(tools::StatedPreviewDocument(0, 65535, "t", tools::Deflate(pixel), 4)); }, 0, 1, 65535, false},
      {"examples/sample.zvk (256 x 256)",
       [=] {
         std::ifstream in(sample, std::ios::binary);
         return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
       },
       square(256), 256, 256, false},
      {"64 x 64 deflate", [=] { return ordinary(64, true, 0); }, square(64), 64, 64, false},
      {"256 x 256 deflate", [=] { return ordinary(256, true, 0); }, square(256), 256, 256, false},
      {"1024 x 1024 deflate", [=] { return ordinary(1024, true, 0); }, square(1024), 1024, 1024, false},
      {"1024 x 1024 stored", [=] { return ordinary(1024, false, 0); }, square(1024), 1024, 1024, false},
      {"1024 x 1024 deflate, " + std::to_string(sizes.fillerMiB) + " MiB filler",
       [=] { return ordinary(1024, true, sizes.fillerMiB); }, square(1024), 1024, 1024, false},
  };
  cases.insert(cases.end(), rest.begin(), rest.end());
  return cases;
}

// What TinyXML may spend on the document's XML section beyond the document's
// own bytes: 4 bytes per byte of the section and 256 per node or attribute,
// every '<' and '=' counted as one (see document/Limits.h).
double XmlBound(const Bytes& document, bool refused) {
  if (refused || document.size() < 20) return 0;
  std::size_t size = 0;
  for (int i = 15; i >= 12; --i) size = size << 8 | document[static_cast<std::size_t>(i)];
  const auto xml = document.begin() + 20;
  const auto end = xml + static_cast<std::ptrdiff_t>(std::min(size, document.size() - 20));
  const auto nodes = std::count(xml, end, '<') + std::count(xml, end, '=');
  return 4.0 * static_cast<double>(end - xml) + 256.0 * static_cast<double>(nodes);
}

std::string SelfPath() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string Size(double bytes) {
  char text[32];
  if (bytes < 10 * 1024)
    std::snprintf(text, sizeof text, "%.0f B", bytes);
  else
    std::snprintf(text, sizeof text, "%.2f MiB", bytes / kMiB);
  return text;
}

bool Chosen(const std::string& title, const std::vector<std::string>& only) {
  if (only.empty()) return true;
  for (const std::string& text : only)
    if (title.find(text) != std::string::npos) return true;
  return false;
}

// The command that makes one request on `path` in a process of its own.
std::string RequestCommand(const std::string& host, const std::string& module, const std::string& sample,
                           const std::string& path) {
  const std::string self = SelfPath();
  if (host == "module") return Quoted(self) + " --one-call " + Quoted(path) + (module.empty() ? "" : " --module " + Quoted(module));
  const std::string folder = self.substr(0, self.rfind('/') + 1);
  std::string plugin = module;
  if (plugin.empty()) plugin = host == "gdk-pixbuf" ? folder + "libpixbufloader-zvk.so" : folder + "../" + host;
  return Quoted(folder + "zvk-bench-memory-" + host) + " " + Quoted(plugin) + " " + Quoted(sample) + " " + Quoted(path);
}

int Table(const std::string& host, const std::string& module, const std::string& sample, const Sizes& sizes,
          const std::vector<std::string>& only) {
  ifzvk::tools::CPrivateWorkDir folder;
  if (!folder.Enter()) {
    std::fprintf(stderr, "zvk-bench-memory: %s\n", folder.Error().c_str());
    return 1;
  }
  std::printf("| document | size N | picture | time | peak RSS added | peak address space added | 2N + 3P + 1 MiB + XML |\n");
  std::printf("|---|---:|---|---:|---:|---:|---:|\n");
  bool ok = true;
  for (const MemoryCase& c : Cases(sample, sizes)) {
    if (!Chosen(c.title, only)) continue;
    std::fprintf(stderr, "zvk-bench-memory: %s\n", c.title.c_str());
    Document document;
    document.bytes = c.bytes();
    const std::string path = folder.Path() + "/doc.zvk";
    if (document.bytes.empty() || !WriteDocument(document, path)) {
      std::fprintf(stderr, "zvk-bench-memory: cannot make or write %s\n", c.title.c_str());
      return 1;
    }
    const double size = static_cast<double>(document.bytes.size());
    const double budget = 2 * size + 3 * c.previewBytes + kMiB + XmlBound(document.bytes, c.xmlRefused);
    Bytes().swap(document.bytes);
    std::FILE* child = popen(RequestCommand(host, module, sample, path).c_str(), "r");
    int result = -1;
    long width = 0, height = 0, rssKiB = 0, addressKiB = 0;
    double seconds = 0;
    const bool read = child != nullptr && std::fscanf(child, "%d %ld %ld %lf %ld %ld", &result, &width, &height,
                                                      &seconds, &rssKiB, &addressKiB) == 6;
    if (child != nullptr) pclose(child);
    RemoveDocument(document);
    // The module answers a document without a usable preview with a 1 x 1
    // picture, the viewers' libraries with no picture.
    const bool none = c.width == 0;
    const bool expected = read && (host == "module" ? result == 0 && width == (none ? 1 : c.width) && height == (none ? 1 : c.height)
                                                    : none ? result != 0 : result == 0 && width == c.width && height == c.height);
    if (!expected) {
      std::fprintf(stderr, "zvk-bench-memory: %s: not the answer expected\n", c.title.c_str());
      ok = false;
    }
    const std::string picture = !read ? "no answer" : result != 0 ? "none" : std::to_string(width) + " x " + std::to_string(height);
    std::printf("| %s | %s | %s%s | %.1f ms | %s | %s | %s |\n", c.title.c_str(), Size(size).c_str(), picture.c_str(),
                expected ? "" : " (unexpected)", seconds * 1e3, Size(static_cast<double>(rssKiB) * 1024.0).c_str(),
                Size(static_cast<double>(addressKiB) * 1024.0).c_str(), Size(budget).c_str());
    std::fflush(stdout);
  }
  return ok ? 0 : 1;
}

// ---------------------------------------------------------------------------
// What a preview costs in each host.

// A document of the preview-cost table, made from the sample: its header and
// XML section, then its bin section with stored records of zeros before or
// after it; or the sample followed by zeros up to a size, a sparse file.
struct CostDocument {
  std::string title;
  std::uint64_t before = 0, after = 0;  // filler records' data bytes, one record each
  std::uint64_t smallRecords = 0;       // records of 64 bytes before the preview's
  std::uint64_t sparseSize = 0;         // the sample, then zeros up to this size
  bool only32 = false;                  // for the 32-bit Windows hosts alone
};

constexpr std::uint64_t kMiBytes = 1 << 20;

std::vector<CostDocument> CostDocuments(bool smoke) {
  const std::uint64_t large = smoke ? kMiBytes : 300 * kMiBytes;
  return {{"examples/sample.zvk"},
          {smoke ? "1 MiB, preview last" : "300 MiB, preview last", large},
          {smoke ? "1 MiB, preview first" : "300 MiB, preview first", 0, large},
          {smoke ? "200 small records, then the preview" : "20,000 small records, then the preview", 0, 0,
           smoke ? 200u : 20000u},
          {smoke ? "16 MiB sparse, the sample then zeros" : "4 GiB - 1 sparse, the sample then zeros", 0, 0, 0,
           smoke ? 16 * kMiBytes : 0xFFFFFFFFull},
          {smoke ? "3 MiB, preview last" : "900 MiB, preview last", smoke ? 3 * kMiBytes : 900 * kMiBytes, 0, 0, 0,
           true}};
}

// Writes the document to path; false when it cannot.
bool MakeCostDocument(const Bytes& sample, const CostDocument& made, const std::string& path) {
  if (sample.size() < 20) return false;  // no sample's header to build on
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const auto write = [&out](const unsigned char* bytes, std::size_t size) {
    return static_cast<bool>(out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size)));
  };
  if (made.sparseSize != 0) {
    write(sample.data(), sample.size());
    out.close();
    return out.good() && truncate(path.c_str(), static_cast<off_t>(made.sparseSize)) == 0;
  }
  const auto field = [&sample](std::size_t at) {
    return static_cast<std::uint32_t>(sample[at]) | static_cast<std::uint32_t>(sample[at + 1]) << 8 |
           static_cast<std::uint32_t>(sample[at + 2]) << 16 | static_cast<std::uint32_t>(sample[at + 3]) << 24;
  };
  const std::size_t binStart = 20 + field(12);
  const std::uint64_t recordBytes = made.smallRecords * (132 + 64) + (made.before != 0 ? 132 + made.before : 0) +
                                    (made.after != 0 ? 132 + made.after : 0);
  const std::uint64_t binSize = field(16) + recordBytes;
  if (binStart + field(16) != sample.size() || binSize > 0x7FFFFFFF) return false;
  Bytes head(sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(binStart));
  for (int i = 0; i < 4; ++i) head[16 + static_cast<std::size_t>(i)] = static_cast<unsigned char>(binSize >> (8 * i));
  const auto filler = [&write](std::uint64_t count, std::uint64_t bytes) {
    return count == 0 || tools::WriteZeroRecords("filler", count, static_cast<std::uint32_t>(bytes), write);
  };
  const bool written = write(head.data(), head.size()) && filler(made.smallRecords, 64) &&
                       filler(made.before != 0, made.before) && write(sample.data() + binStart, sample.size() - binStart) &&
                       filler(made.after != 0, made.after);
  out.close();
  return written && out.good();
}

// One host: the program that shows one document's preview in a process of
// its own, and where its picture comes from: the PNG it writes to `output`,
// or the line of bench/PeakMemory.h it prints.
struct CostHost {
  std::string name;
  std::function<std::vector<std::string>(const std::string& document, const std::string& output)> command;
  bool writesPng = false;
  bool is32 = false;
};

// A run's picture: "W x H #hash", or why there is none.
std::string PictureOf(const CostHost& host, const ProcessRun& run, const std::string& output) {
  if (run.exitCode != 0) return "none (exit " + std::to_string(run.exitCode) + ")";
  int width = 0, height = 0;
  std::uint64_t hash = kPictureHash;
  if (host.writesPng) {
    std::ifstream in(output, std::ios::binary);
    const Bytes file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<std::uint32_t> pixels;
    std::string error;
    std::remove(output.c_str());
    if (!tools::DecodePng(file, width, height, pixels, error)) return "none (" + error + ")";
    for (const std::uint32_t pixel : pixels) hash = HashPixel(hash, pixel);
  } else {
    int result = -1;
    double seconds = 0;
    long rss = 0, size = 0;
    unsigned long long printed = 0;
    if (std::sscanf(run.out.c_str(), "%d %d %d %lf %ld %ld %llx", &result, &width, &height, &seconds, &rss, &size,
                    &printed) != 7 || result != 0)
      return "none";
    hash = printed;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%d x %d #%04llx", width, height, static_cast<unsigned long long>(hash & 0xFFFF));
  return text;
}

double MedianOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

int PreviewCost(int runs, bool smoke, const std::string& wine32, const std::string& wine64,
                const std::vector<std::string>& only) {
  ifzvk::tools::CPrivateWorkDir folder;
  if (!folder.Enter()) {
    std::fprintf(stderr, "zvk-bench-memory: %s\n", folder.Error().c_str());
    return 1;
  }
  std::ifstream in(ZVK_SAMPLE_DOCUMENT, std::ios::binary);
  const Bytes sample{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::string self = SelfPath();
  const std::string bin = self.substr(0, self.rfind('/') + 1);
  const std::string work = folder.Path() + "/";
  // gdk-pixbuf as installed: the loader named by a cache, the file type known
  // to the MIME database by the document's magic, as the desktop package
  // installs it.
  WriteLoaderCache(work + "loaders.cache", bin + "libpixbufloader-zvk.so");
  setenv("GDK_PIXBUF_MODULE_FILE", (work + "loaders.cache").c_str(), 1);
  {
    std::ifstream package(ZVK_MIME_PACKAGE, std::ios::binary);
    std::filesystem::create_directories(work + "mime/packages");
    std::ofstream(work + "mime/packages/ifzvk.xml", std::ios::binary) << package.rdbuf();
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    setenv("XDG_DATA_DIRS", (work + ":" + (dataDirs != nullptr ? dataDirs : "/usr/share")).c_str(), 1);
    RunProcess({"update-mime-database", work + "mime"});
  }

  std::vector<CostHost> hosts = {
      {"gdk-pixbuf-thumbnailer -s 128, the build's loader",
       [](const std::string& document, const std::string& output) {
         return std::vector<std::string>{"gdk-pixbuf-thumbnailer", "-s", "128", document, output};
       },
       true},
      {"zvk-thumb --no-fallback --size 128",
       [bin](const std::string& document, const std::string& output) {
         return std::vector<std::string>{bin + "zvk-thumb", "--no-fallback", "--size", "128", "--", document, output};
       },
       true},
  };
  hosts.push_back({"KDE's thumbnail plug-in, 128 pixels, as KIO's worker calls it",
                   [bin](const std::string& document, const std::string&) {
                     return std::vector<std::string>{bin + "zvk-bench-memory-kde",
                                                     bin + "../kde-plugins/kf5/thumbcreator/zvkthumbnail.so",
                                                     ZVK_SAMPLE_DOCUMENT, document};
                   }});
  for (const char* qt : {"qt5", "qt6"})
    hosts.push_back({std::string("Qt ") + qt[2] + ", QImageReader on a file",
                     [bin, qt](const std::string& document, const std::string&) {
                       return std::vector<std::string>{bin + "zvk-bench-memory-" + qt, bin + "../" + qt,
                                                       ZVK_SAMPLE_DOCUMENT, document};
                     }});
  for (const auto& [bits, windowsBin] : {std::pair<int, std::string>{32, wine32}, {64, wine64}}) {
    if (windowsBin.empty()) continue;
    for (const char* call : {"wic", "thumbnail"}) {
      const std::string name = std::string(call) == "wic" ? "WIC decoder" : "Explorer thumbnail handler, 128 pixels";
      hosts.push_back({name + ", " + std::to_string(bits) + "-bit under Wine",
                       [bits, windowsBin, call](const std::string& document, const std::string&) {
                         return std::vector<std::string>{"sh", ZVK_WINE_PREFIXED, std::to_string(bits),
                                                         windowsBin + "/../wine-prefix",
                                                         windowsBin + "/zvk-bench-explorer.exe", "--one-call", call,
                                                         document};
                       },
                       false, bits == 32});
    }
  }

  std::printf("Each figure is the median of %d runs, each in a fresh process: the whole program's time and peak\n"
              "resident memory; the goal is at most 1.5 x the sample's time + 0.1 s and the sample's memory + 16 MiB,\n"
              "with the sample's picture.\n", runs);
  // Every document is made once, before any host reads it, and removed at the end.
  const std::vector<CostDocument> documents = CostDocuments(smoke);
  std::vector<std::string> paths;
  for (const CostDocument& made : documents) {
    paths.push_back(work + "document-" + std::to_string(paths.size()) + ".zvk");
    if (made.only32 && wine32.empty()) continue;  // no host reads it
    if (!MakeCostDocument(sample, made, paths.back())) {
      std::fprintf(stderr, "zvk-bench-memory: cannot make %s\n", made.title.c_str());
      for (const std::string& path : paths) std::remove(path.c_str());
      return 1;
    }
  }
  bool ok = true;
  for (const CostHost& host : hosts) {
    if (!Chosen(host.name, only)) continue;
    std::printf("\n#### %s\n\n| document | size | time | to the sample's | peak RSS | above the sample's | picture | goal |\n"
                "|---|---:|---:|---:|---:|---:|---|---|\n", host.name.c_str());
    // A first run starts what stays running (Wine's server) and fills the
    // caches; it is not counted. A host whose program is missing is left out.
    const ProcessRun warmUp = RunProcess(host.command(ZVK_SAMPLE_DOCUMENT, work + "thumbnail.png"));
    std::remove((work + "thumbnail.png").c_str());
    if (warmUp.exitCode == 127) {
      std::printf("(not measured: %s cannot be started)\n", host.command("", "").front().c_str());
      continue;
    }
    double sampleSeconds = 0, samplePeak = 0;
    std::string samplePicture;
    for (std::size_t index = 0; index < documents.size(); ++index) {
      const CostDocument& made = documents[index];
      const std::string& path = paths[index];
      if (made.only32 && !host.is32) continue;
      std::fprintf(stderr, "zvk-bench-memory: %s: %s\n", host.name.c_str(), made.title.c_str());
      std::vector<double> seconds, peaks;
      std::string picture;
      for (int run = 0; run < runs; ++run) {
        const std::string output = work + "thumbnail.png";
        const ProcessRun process = RunProcess(host.command(path, output));
        const std::string got = PictureOf(host, process, output);
        if (run == 0 || got != picture) picture = run == 0 ? got : picture + ", then " + got;
        seconds.push_back(process.seconds);
        peaks.push_back(static_cast<double>(process.peakKiB) * 1024.0);
      }
      const double time = MedianOf(seconds), peak = MedianOf(peaks);
      if (samplePicture.empty()) {
        sampleSeconds = time;
        samplePeak = peak;
        samplePicture = picture;
      }
      const bool same = picture == samplePicture && picture.compare(0, 4, "none") != 0;
      ok = ok && same;
      std::string goal;
      if (time > 1.5 * sampleSeconds + 0.1) goal += "time, ";
      if (peak > samplePeak + 16 * kMiB) goal += "memory, ";
      if (!same) goal += "picture, ";
      goal = goal.empty() ? "met" : "missed: " + goal.substr(0, goal.size() - 2);
      std::error_code unknown;
      std::printf("| %s | %s | %.3f s | %.2f | %s | %s | %s%s | %s |\n", made.title.c_str(),
                  Size(static_cast<double>(std::filesystem::file_size(path, unknown))).c_str(),
                  time, time / sampleSeconds, Size(peak).c_str(), Size(std::max(0.0, peak - samplePeak)).c_str(),
                  picture.c_str(), same ? "" : " (not the sample's)", goal.c_str());
      std::fflush(stdout);
    }
  }
  for (const std::string& path : paths) std::remove(path.c_str());
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string host = "module";
  std::string module;
  std::string sample = ZVK_SAMPLE_DOCUMENT;
  Sizes sizes{0xFFFFFFFFull - 8, 5000000, 16, {16 << 20, 64 << 20}};
  bool smoke = false;
  bool previewCost = false;
  int runs = 5;
  std::string wine32, wine64;
  std::string oneCall;
  std::vector<std::string> only;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--host" && i + 1 < argc) {
      host = argv[++i];
    } else if (arg == "--module" && i + 1 < argc) {
      module = argv[++i];
    } else if (arg == "--sample" && i + 1 < argc) {
      sample = argv[++i];
    } else if (arg == "--zeros" && i + 1 < argc) {
      sizes.zeros = std::min(std::strtoull(argv[++i], nullptr, 10), 0xFFFFFFFFull - 8);
    } else if (arg == "--only" && i + 1 < argc) {
      only.push_back(argv[++i]);
    } else if (arg == "--smoke") {
      smoke = true;
    } else if (arg == "--preview-cost") {
      previewCost = true;
    } else if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--wine32" && i + 1 < argc) {
      wine32 = argv[++i];
    } else if (arg == "--wine64" && i + 1 < argc) {
      wine64 = argv[++i];
    } else if (arg == "--one-call" && i + 1 < argc) {
      oneCall = argv[++i];
    } else {
      std::fprintf(stderr, "usage: zvk-bench-memory [--host module|gdk-pixbuf|qt5|qt6] [--module PATH] [--sample PATH]"
                           " [--zeros N] [--only TEXT]... [--smoke] | [--module PATH] --one-call PATH\n"
                           "       zvk-bench-memory --preview-cost [--runs N] [--smoke] [--wine32 BIN] [--wine64 BIN]"
                           " [--only TEXT]...\n");
      return 1;
    }
  }
  if (host != "module" && host != "gdk-pixbuf" && host != "qt5" && host != "qt6") {
    std::fprintf(stderr, "zvk-bench-memory: unknown host %s\n", host.c_str());
    return 1;
  }
  if (previewCost) return PreviewCost(smoke ? 1 : runs, smoke, wine32, wine64, only);
  // Past every limit still, but small: the largest node just past the XML
  // section's limit, the siblings past the node limit.
  if (smoke) sizes = Sizes{1 << 20, 70000, 1, {kXmlLimitBytes}};
  return oneCall.empty() ? Table(host, module, sample, sizes, only) : OneCall(module, oneCall);
}
