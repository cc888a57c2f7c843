// What the benchmarks measure, shared by zvk-bench (Google Benchmark, native)
// and zvk-bench-loop (a plain timing loop, for the Windows build under Wine):
// the documents, one GetPicture call through the loaded module, the baseline
// that does only the work a picture request cannot avoid, and the table.
#pragma once

#include "tools/host/WorkDir.h"

#include <cstdint>
#include <string>
#include <vector>

#include "tools/host/PluginModule.h"

namespace ifzvk::bench {

using Bytes = std::vector<unsigned char>;

// One benchmark document: a preview of side x side pixels, stored or
// compressed, behind a stored filler record of fillerMiB MiB of random bytes
// (none for the small document). The filler comes first, so the lookup steps
// over it to reach the preview.
struct DocumentShape {
  int side = 64;
  bool compressed = false;
  int fillerMiB = 0;
  std::string Label() const;  // e.g. "1024 deflate, bin 128 MiB"
};

// How much a program measures: every combination of sizes; the small
// document and one large case, briefly (--quick); or the small document and
// two others with a little filler, once each, only to see every request
// answered (--smoke, which the test suite runs).
enum class Scope { Full, Quick, Smoke };

// The documents of a scope in the order the table lists them, the small one
// first: it has no filler, and its per-call cost is almost all fixed cost.
std::vector<DocumentShape> ShapesOf(Scope scope);

// A built document: its bytes, the file that holds the same bytes, and where
// the baseline finds what it needs without reading the XML.
struct Document {
  DocumentShape shape;
  Bytes bytes;
  std::string path;            // in the benchmark's folder; empty until written
  std::size_t binOffset = 0;   // of the bin section in the document
  std::size_t binSize = 0;
  std::size_t previewOffset = 0;  // of the preview's data within the bin section
  std::uint32_t method = 0;
  std::uint32_t packedSize = 0;
  std::uint32_t unpackedSize = 0;
};

Document BuildDocument(const DocumentShape& shape);
// Writes the document's bytes to `path` and remembers the path.
bool WriteDocument(Document& document, const std::string& path);
void RemoveDocument(Document& document);

// Makes the C runtime heap hand out every large block as fresh pages, for the
// module and the baseline alike (see the definition).
void SteadyHeap();

// Loads the module beside the running program (or at `path` when not empty).
bool LoadModule(tools::CPluginModule& module, const std::string& path, std::string& error);

// Enters `folder`, where the module's temporary file and the documents go,
// and loads the module as LoadModule does; says on stderr, after `program`,
// why not.
bool EnterAndLoad(tools::CPrivateWorkDir& folder, tools::CPluginModule& module, const std::string& path,
                  const char* program);

// A picture's hash: FNV-1a over the red, green and blue of each pixel (bits
// 0-23 of 0xAARRGGBB or of the module's BGRX), fed one pixel at a time from
// kPictureHash on, so that equal pictures give equal hashes without a copy of
// either, whatever a host puts in the alpha bits.
constexpr std::uint64_t kPictureHash = 14695981039346656037ull;
inline std::uint64_t HashPixel(std::uint64_t hash, std::uint32_t pixel) {
  for (int shift = 0; shift < 24; shift += 8) hash = (hash ^ ((pixel >> shift) & 0xFF)) * 1099511628211ull;
  return hash;
}

// Writes a gdk-pixbuf loader cache naming only `loader`, the build's zorvik
// loader, recognised by the document's magic: what GDK_PIXBUF_MODULE_FILE
// names for the gdk-pixbuf hosts of the benchmarks.
void WriteLoaderCache(const std::string& cache, const std::string& loader);

enum class Mode { Memory, File };
const char* ModeName(Mode mode);

// One picture request through the module, as a viewer makes it, with the
// two blocks released afterwards. False unless the module answers 0 with a
// bitmap of the preview's size.
bool ModuleCall(const tools::CPluginModule& module, const Document& document, Mode mode);

// The same request done by straight-line code with the same libraries: read
// the file into one block (file mode), copy the bin section once, decode the
// preview record into a block of unpackedSize bytes, convert it into a 24-bit
// bottom-up bitmap block; everything released afterwards.
bool BaselineCall(const Document& document, Mode mode);

// The part of every request that does not depend on the document's size:
// write the XML section to a temporary file, load it with TinyXML, find the
// preview's element, delete the file.
bool FixedCostCall(const Document& document);

// One row of the table: seconds per call of the module and of the baseline.
struct Row {
  std::string label;
  Mode mode = Mode::Memory;
  double moduleSeconds = 0;
  double baselineSeconds = 0;
  int fillerMiB = 0;
  std::size_t binBytes = 0;
};

// Prints the table, the worst ratio among bin sections of 16 MiB and more, and
// the fixed cost per call from the small document's rows and the straight-line
// temporary file and XML measurement, in the markdown of bench/README.md.
void PrintTable(const std::vector<Row>& rows, const std::vector<Row>& smallRows, double fixedSeconds);

}  // namespace ifzvk::bench
