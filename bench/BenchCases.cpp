/*
 * Builds benchmark documents in memory and times requests against them. A document is an optional
 * filler record of random bytes followed by a preview record, stored or deflated. BuildDocument
 * also records where the bin section and the preview's data sit. ModuleCall sends one GetPicture
 * through the loaded module. BaselineCall repeats the same decoding directly from those recorded
 * offsets without reading the XML, and FixedCostCall times only the temporary-file and TinyXML
 * step. File mode of both calls reads the path that WriteDocument sets, so WriteDocument must run
 * before them; PrintTable turns the timed rows into markdown.
 */
#include "bench/BenchCases.h"
#include "plugin/Dib.h"

#include <tinyxml.h>

#include <boost/lexical_cast.hpp>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#define ZLIB_CONST
#include <zlib.h>

#include "platform/Win32.h"
#include "tools/writer/DocumentWriter.h"

namespace ifzvk::bench {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMiB = 1024 * 1024;
// BuildDocument computes the preview's offset from these header sizes, and BaselineCall reads
// bytes at that offset. If the document writer's headers change, the baseline decodes the wrong
// bytes.
constexpr std::size_t kRecordHeader = 132;
constexpr std::size_t kDocumentHeader = 20;
const char* const kPreviewName = "thumb";
// A relative name, so the file lands in the current directory, which EnterAndLoad sets to the
// benchmark's folder.
const char* const kFixedCostFile = "_zvk-bench-tmp_.xml";

// A picture with smooth areas, edges and a little noise, so that it
// compresses about as well as a real preview does.
Bytes PreviewPixels(int side) {
  // One 32-bit value per pixel, side * side of them, with the alpha byte forced to 0xFF below.
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(side) * static_cast<std::size_t>(side));
  std::uint32_t noise = 0x12345678u;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      // An xorshift step per pixel, from a fixed seed, so every run builds the same picture.
      noise ^= noise << 13;
      noise ^= noise >> 17;
      noise ^= noise << 5;
      // The integer gradients span 0 to 254. For side 64 and x 32, red is 32 * 255 / 64 = 127.
      const auto red = static_cast<std::uint32_t>(x * 255 / side);
      const auto green = static_cast<std::uint32_t>(y * 255 / side);
      // A checkerboard of 16-pixel squares gives the picture hard edges.
      const std::uint32_t blue = (((x / 16) ^ (y / 16)) & 1) != 0 ? 200u : 40u;
      // The noise touches only the two low bits of red, so the gradients stay smooth enough to
      // compress.
      pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(side) + static_cast<std::size_t>(x)] =
          0xFF000000u | ((red ^ (noise & 3u)) << 16) | (green << 8) | blue;
    }
  }
  return tools::PixelBytes(pixels);
}

// Incompressible bytes, so that every copy of the filler is a real one.
Bytes RandomBytes(std::size_t count) {
  Bytes bytes(count);
  // A 64-bit xorshift generator with a fixed seed, copied out eight bytes at a time.
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    std::memcpy(bytes.data() + i, &state, 8);
  }
  // Fills the tail of fewer than eight bytes. Filler sizes are whole MiB, so that tail is empty
  // there.
  for (; i < count; ++i) bytes[i] = static_cast<unsigned char>(i);
  return bytes;
}

bool IsBitmapOf(HLOCAL info, int side) {
  // A null lock result counts as not a bitmap, and the block is still unlocked.
  const auto* header = static_cast<const BITMAPINFOHEADER*>(tools::LockBlock(info));
  const bool ok = header != nullptr && header->biWidth == side && header->biHeight == side && header->biBitCount == 24;
  tools::UnlockBlock(info);
  return ok;
}

// The whole file in one block, as the file mode must have it.
HLOCAL ReadWholeFile(const std::string& path, DWORD& length) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  length = GetFileSize(file, nullptr);
  // With LMEM_FIXED the handle is the memory's address, so it is passed to ReadFile directly.
  HLOCAL block = LocalAlloc(LMEM_FIXED, length);
  DWORD got = 0;
  // A short read is treated like a failed one, and the block is freed.
  if (block == nullptr || !ReadFile(file, block, length, &got, nullptr) || got != length) {
    if (block != nullptr) LocalFree(block);
    block = nullptr;
  }
  CloseHandle(file);
  return block;
}

// Decodes in one inflate call with all input and output given at once. It succeeds only if the
// whole stream ends within capacity bytes.
bool Inflate(const unsigned char* source, std::uint32_t sourceLength, unsigned char* destination,
             std::uint32_t capacity) {
  z_stream stream{};
  stream.next_in = source;
  stream.avail_in = sourceLength;
  if (inflateInit(&stream) != Z_OK) return false;
  stream.next_out = destination;
  stream.avail_out = capacity;
  const int status = inflate(&stream, Z_NO_FLUSH);
  inflateEnd(&stream);
  return status == Z_STREAM_END;
}

std::string FormatTime(double seconds) {
  char text[32];
  // Below a millisecond, the time is shown in microseconds: 0.00042 s prints as "   420.0 us" and
  // 0.0125 s as "   12.50 ms".
  if (seconds < 1e-3)
    std::snprintf(text, sizeof text, "%8.1f us", seconds * 1e6);
  else
    std::snprintf(text, sizeof text, "%8.2f ms", seconds * 1e3);
  return text;
}

}  // namespace

std::string DocumentShape::Label() const {
  // For side 1024 compressed, this gives "1024x1024 deflate".
  std::string label = std::to_string(side) + "x" + std::to_string(side) + (compressed ? " deflate" : " stored");
  return label;
}

std::vector<DocumentShape> ShapesOf(Scope scope) {
  // The small document is always first. Smoke adds two shapes; Quick adds only 1024 deflate with
  // 16 MiB of filler; Full adds all 3 x 3 x 2 = 18 combinations, stored before deflate, grouped by
  // filler.
  std::vector<DocumentShape> shapes = {DocumentShape{64, false, 0}};
  if (scope == Scope::Smoke) {
    shapes.push_back(DocumentShape{64, true, 1});
    shapes.push_back(DocumentShape{256, false, 1});
    return shapes;
  }
  for (int filler : {1, 16, 128})
    for (int side : {64, 256, 1024})
      for (bool compressed : {false, true})
        if (scope == Scope::Full || (side == 1024 && compressed && filler == 16))
          shapes.push_back(DocumentShape{side, compressed, filler});
  return shapes;
}

Document BuildDocument(const DocumentShape& shape) {
  Document built;
  built.shape = shape;
  tools::Document document;
  document.xml = tools::ThumbXml(shape.side, shape.side, kPreviewName);
  // The filler is pushed before the preview, so a lookup by name has to step over it.
  if (shape.fillerMiB > 0) {
    tools::Record filler;
    filler.SetName("filler");
    filler.data = RandomBytes(static_cast<std::size_t>(shape.fillerMiB) * kMiB);
    document.records.push_back(std::move(filler));
  }
  const Bytes pixels = PreviewPixels(shape.side);
  document.records.push_back(shape.compressed ? tools::CompressedRecord(kPreviewName, pixels)
                                             : tools::StoredRecord(kPreviewName, pixels));

  const tools::Record& preview = document.records.back();
  built.method = preview.method;
  // When a record leaves its sizes unset, the size of its data stands for both.
  built.packedSize = preview.packedSize.value_or(static_cast<std::uint32_t>(preview.data.size()));
  built.unpackedSize = preview.unpackedSize.value_or(static_cast<std::uint32_t>(preview.data.size()));
  built.previewOffset = kRecordHeader;
  // The preview's data starts after its own header, plus the filler's header and data when there
  // is filler. With 16 MiB of filler, that is 132 + 132 + 16777216 = 16777480.
  if (shape.fillerMiB > 0) built.previewOffset += kRecordHeader + document.records.front().data.size();
  built.binOffset = kDocumentHeader + document.xml.size();
  built.bytes = tools::DocumentBytes(document);
  // The bin section runs from binOffset to the end of the bytes.
  built.binSize = built.bytes.size() - built.binOffset;
  return built;
}

bool WriteDocument(Document& document, const std::string& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(document.bytes.data()), static_cast<std::streamsize>(document.bytes.size()));
  out.close();
  // Checked after close, so a failure while flushing also returns false and leaves path unset.
  if (!out) return false;
  document.path = path;
  return true;
}

void RemoveDocument(Document& document) {
  // A document that was never written is left alone. Clearing the path makes a second call do
  // nothing, and any removal error is ignored.
  if (document.path.empty()) return;
  std::error_code ignored;
  fs::remove(document.path, ignored);
  document.path.clear();
}

void SteadyHeap() {
#if defined(__GLIBC__)
  // glibc serves large blocks with mmap, but raises that threshold to the size
  // of each mapped block freed (up to 32 MiB), after which blocks of that size
  // come from the heap and its pages are reused or trimmed depending on what
  // ran before. A case would then measure its predecessor's heap as much as
  // its own work. Fixing the threshold at its initial value makes every block
  // above 128 KiB fresh pages on every call, as on a viewer's first picture.
  // The Windows heap hands out large blocks as fresh pages in any case.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

bool LoadModule(tools::CPluginModule& module, const std::string& path, std::string& error) {
  // An empty path means the default module name in the program's own directory.
  const std::string file = path.empty() ? tools::ExecutableDirectory() + tools::DefaultModuleName() : path;
  if (module.Load(file)) return true;
  error = file + ": " + module.Error();
  return false;
}

bool EnterAndLoad(tools::CPrivateWorkDir& folder, tools::CPluginModule& module, const std::string& path,
                  const char* program) {
  std::string error;
  // If entering the folder fails, the module is not loaded, and the folder's error is the one
  // printed.
  if (!folder.Enter())
    error = folder.Error();
  else if (LoadModule(module, path, error))
    return true;
  std::fprintf(stderr, "%s: %s\n", program, error.c_str());
  return false;
}

const char* ModeName(Mode mode) { return mode == Mode::Memory ? "memory" : "file"; }

bool ModuleCall(const tools::CPluginModule& module, const Document& document, Mode mode) {
  HLOCAL info = nullptr;
  HLOCAL bits = nullptr;
  int result = 0;
  // Memory mode passes the bytes and their length with flag 1. File mode passes the written path
  // with offset 0 and flag 0.
  if (mode == Mode::Memory) {
    result = module.GetPicture(reinterpret_cast<LPSTR>(const_cast<unsigned char*>(document.bytes.data())),
                               static_cast<SusieLen>(document.bytes.size()), 1, &info, &bits, nullptr, 0);
  } else {
    result = module.GetPicture(const_cast<LPSTR>(document.path.c_str()), 0, 0, &info, &bits, nullptr, 0);
  }
  const bool ok = result == 0 && info != nullptr && bits != nullptr && IsBitmapOf(info, document.shape.side);
  // Both blocks are released before returning, so repeated calls in a timing loop do not pile them
  // up.
  tools::FreeBlock(info);
  tools::FreeBlock(bits);
  return ok;
}

bool BaselineCall(const Document& document, Mode mode) {
  const unsigned char* bytes = document.bytes.data();
  HLOCAL fileBlock = nullptr;
  if (mode == Mode::File) {
    DWORD length = 0;
    fileBlock = ReadWholeFile(document.path, length);
    // A file whose length differs from the built bytes fails, since the recorded offsets would not
    // fit it.
    if (fileBlock == nullptr || length != document.bytes.size()) return false;
    bytes = static_cast<const unsigned char*>(fileBlock);
  }

  // The decoder's one copy of the bin section.
  auto* bin = static_cast<unsigned char*>(std::malloc(document.binSize));
  std::memcpy(bin, bytes + document.binOffset, document.binSize);

  // The preview record, decoded in one go into a block of its size.
  auto* pixels = static_cast<unsigned char*>(std::malloc(document.unpackedSize));
  const unsigned char* data = bin + document.previewOffset;
  bool ok = true;
  // Method 1 is inflated. Any other method is copied as stored data of unpackedSize bytes.
  if (document.method == 1)
    ok = Inflate(data, document.packedSize, pixels, document.unpackedSize);
  else
    std::memcpy(pixels, data, document.unpackedSize);

  // The 24-bit bottom-up bitmap, straight from the decoded pixels.
  const int side = document.shape.side;
  const std::size_t stride = BitmapStride(side);
  HLOCAL info = LocalAlloc(LMEM_MOVEABLE, sizeof(BITMAPINFOHEADER));
  HLOCAL bitsBlock = LocalAlloc(LMEM_MOVEABLE, stride * static_cast<std::size_t>(side));
  auto* header = static_cast<BITMAPINFOHEADER*>(LocalLock(info));
  auto* bits = static_cast<unsigned char*>(LocalLock(bitsBlock));
  *header = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), side, side, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  for (int r = 0; r < side; ++r) {
    // Bottom-up order: output row r takes source row side - 1 - r. For side 256, output row 0
    // comes from source row 255.
    const unsigned char* in = pixels + static_cast<std::size_t>(side - 1 - r) * static_cast<std::size_t>(side) * 4;
    unsigned char* out = bits + static_cast<std::size_t>(r) * stride;
    // Each 4-byte source pixel becomes 3 output bytes, dropping its fourth byte.
    for (int x = 0; x < side; ++x, in += 4, out += 3) {
      out[0] = in[0];
      out[1] = in[1];
      out[2] = in[2];
    }
  }
  LocalUnlock(info);
  LocalUnlock(bitsBlock);

  // The working buffers and the file block are freed before the result is checked, so only the two
  // bitmap blocks outlive the decoding.
  std::free(pixels);
  std::free(bin);
  if (fileBlock != nullptr) LocalFree(fileBlock);
  // The host's release of the two blocks.
  ok = ok && IsBitmapOf(info, side);
  tools::FreeBlock(info);
  tools::FreeBlock(bitsBlock);
  return ok;
}

bool FixedCostCall(const Document& document) {
  std::FILE* file = std::fopen(kFixedCostFile, "wb");
  if (file == nullptr) return false;
  // The XML section lies between the document header and the bin section.
  const std::size_t xmlSize = document.binOffset - kDocumentHeader;
  std::fwrite(document.bytes.data() + kDocumentHeader, xmlSize, 1, file);
  std::fclose(file);

  bool ok = false;
  {
    TiXmlDocument tree;
    if (tree.LoadFile(kFixedCostFile, TIXML_ENCODING_UNKNOWN)) {
      const TiXmlElement* root = tree.FirstChildElement("Zorvik");
      const TiXmlElement* thumb = root != nullptr ? root->FirstChildElement("Thumb") : nullptr;
      const char* width = thumb != nullptr ? thumb->Attribute("width") : nullptr;
      const char* height = thumb != nullptr ? thumb->Attribute("height") : nullptr;
      const char* bin = thumb != nullptr ? thumb->Attribute("bin") : nullptr;
      // Requires width, height and bin to be present and numeric, with width plus height above
      // zero. Non-numeric text makes boost::lexical_cast throw rather than return false.
      ok = width != nullptr && height != nullptr && bin != nullptr &&
           boost::lexical_cast<int>(std::string(width)) + boost::lexical_cast<int>(std::string(height)) > 0;
    }
  }
  // The file is deleted whether or not it parsed.
  DeleteFileA(kFixedCostFile);
  return ok;
}

void PrintTable(const std::vector<Row>& rows, const std::vector<Row>& smallRows, double fixedSeconds) {
  std::printf("| preview           | filler  | bin section | mode   |   GetPicture |     baseline | ratio |\n");
  std::printf("|-------------------|--------:|------------:|--------|-------------:|-------------:|------:|\n");
  double worst = 0;
  for (const Row& row : rows) {
    // Above 1, the module is slower than the baseline. For example, 2.4 ms against 2.0 ms gives
    // 1.20.
    const double ratio = row.moduleSeconds / row.baselineSeconds;
    if (row.fillerMiB >= 16) worst = std::max(worst, ratio);
    std::printf("| %-17s | %3d MiB | %7.2f MiB | %-6s | %s | %s | %5.2f |\n", row.label.c_str(), row.fillerMiB,
                static_cast<double>(row.binBytes) / static_cast<double>(kMiB), ModeName(row.mode),
                FormatTime(row.moduleSeconds).c_str(), FormatTime(row.baselineSeconds).c_str(), ratio);
  }
  std::printf("\n");
  // Omitted when no row has 16 MiB or more of filler, as in the smoke scope, whose fillers are at
  // most 1 MiB.
  if (worst > 0) std::printf("- Worst ratio with a filler of 16 MiB or more: %.2f\n", worst);
  for (const Row& row : smallRows) {
    std::printf("- Small document (%s, no filler), %s mode: GetPicture %.1f us, baseline %.1f us, "
                "fixed cost per call %.1f us\n",
                row.label.c_str(), ModeName(row.mode), row.moduleSeconds * 1e6, row.baselineSeconds * 1e6,
                (row.moduleSeconds - row.baselineSeconds) * 1e6);
  }
  std::printf("- Temporary XML file written, loaded with TinyXML and deleted, by itself: %.1f us\n",
              fixedSeconds * 1e6);
  std::fflush(stdout);
}

void WriteLoaderCache(const std::string& cache, const std::string& loader) {
  // The temporary stream is flushed and closed at the end of the statement, and write errors are
  // not reported.
  std::ofstream(cache) << "\"" << loader << "\"\n"
                       << "\"zvk\" 4 \"gdk-pixbuf\" \"zorvik document preview\" \"\"\n"
                       << "\"application/x-zorvik\" \"\"\n\"zvk\" \"\"\n\"zorvixa\" \"\" 100\n\n";
}

}  // namespace ifzvk::bench
