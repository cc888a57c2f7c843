// zvk-make: writes a zorvik document whose preview is a given picture or the
// built-in scene, stored or compressed, optionally among stored filler records
// (for the benchmarks of large documents and the tests of hosts that read
// only what the preview needs).
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <string>

#include "image/Scale.h"
#include "tools/host/Cli.h"
#include "tools/host/Files.h"
#include "tools/image_io/Bmp.h"
#include "tools/image_io/Png.h"
#include "tools/make/Picture.h"
#include "tools/writer/DocumentWriter.h"

namespace {

using namespace ifzvk;
using tools::Picture;

// Bounds only --scene; the sides given to --size are bounded by kMaxPixels instead.
constexpr int kMaxSide = 16384;
// --size may give a long thin picture, as large as a preview can be.
constexpr long kMaxPixels = 1L << 28;

// The PNG part of the input line is present only in builds that define ZVK_HAVE_PNG.
const char kUsageText[] =
    "usage: zvk-make (--input PICTURE | --scene SIDE) [--size WxH] [--stored] [--name RECORD]\n"
    "                [--before COUNTxBYTES] [--after COUNTxBYTES] OUTPUT.zvk\n"
    "  --input PICTURE  24-bit or 32-bit uncompressed BMP"
#ifdef ZVK_HAVE_PNG
    ", or PNG"
#endif
    "\n"
    "  --scene SIDE     the built-in rendered scene, SIDE x SIDE pixels\n"
    "  --size WxH       scale the picture to W x H pixels (at most 268435456 in all)\n"
    "  --stored         store the pixels instead of compressing them\n"
    "  --name RECORD    name of the preview record (default \"thumb\", at most 63 bytes)\n"
    "  --before CxB     COUNT stored records \"filler\" of BYTES zero bytes each before\n"
    "                   the preview's record (the bin section holds at most 2 GiB)\n"
    "  --after CxB      the same after the preview's record\n"
    "Exit codes: 0 written, 1 usage error, 2 the input cannot be read or is no picture\n"
    "of these kinds, 5 memory ran out, 6 OUTPUT cannot be written.\n";

struct Options {
  std::string input;   // picture file, or empty with scene
  int scene = 0;       // side of the rendered scene, 0 when a file is given
  // Make checks only width: with 0 the picture keeps its own size, and ParseSize always sets both
  // sides.
  int width = 0;       // target size, 0 for the picture's own
  int height = 0;
  bool stored = false;
  std::string name = "thumb";
  std::string output;
  // Filler records around the preview's: how many, and their data bytes.
  struct Filler {
    // A count of 0 means no --before or --after was given: FillerBytes is then 0, and
    // WriteZeroRecords writes nothing.
    long count = 0;
    long bytes = 0;
  } before, after;
};

// The filler records' name; a preview's record may not take it.
constexpr const char* kFillerName = "filler";

// "COUNTxBYTES": at least one record, each within what a bin section holds.
bool ParseFiller(const std::string& text, Options::Filler& filler) {
  // The text is split at the first 'x', so "3x1000" gives 3 records of 1000 bytes. "x1000" fails
  // because its count is empty.
  const auto cross = text.find('x');
  if (cross == std::string::npos) return false;
  char* end = nullptr;
  const std::string count = text.substr(0, cross);
  const std::string bytes = text.substr(cross + 1);
  filler.count = std::strtol(count.c_str(), &end, 10);
  if (end == count.c_str() || *end != '\0' || filler.count < 1 || filler.count > std::numeric_limits<std::int32_t>::max())
    return false;
  // A byte count of 0 is allowed and gives records that are only headers.
  filler.bytes = std::strtol(bytes.c_str(), &end, 10);
  return end != bytes.c_str() && *end == '\0' && filler.bytes >= 0 && filler.bytes <= std::numeric_limits<std::int32_t>::max();
}

// Rejects empty text, trailing characters and values outside 1 to limit, so "12a" stops at 'a' and
// fails.
bool ParseSide(const std::string& text, long limit, int& side) {
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != '\0' || value < 1 || value > limit) return false;
  side = static_cast<int>(value);
  return true;
}

// Each side is checked against kMaxPixels and then their product is checked. The product is taken
// in long long, so 16384x16384 (exactly 268435456) passes and 16385x16384 fails without overflow.
bool ParseSize(const std::string& text, int& width, int& height) {
  const auto cross = text.find('x');
  return cross != std::string::npos && ParseSide(text.substr(0, cross), kMaxPixels, width) &&
         ParseSide(text.substr(cross + 1), kMaxPixels, height) &&
         static_cast<long long>(width) * height <= kMaxPixels;
}

// Each option that takes a value needs an argument after it, so a trailing "--name" falls through
// to the final branch and fails. A repeated option overwrites the earlier one. A second plain
// argument fails because output is already set.
bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--input" && hasValue) {
      options.input = argv[++i];
    } else if (arg == "--scene" && hasValue) {
      if (!ParseSide(argv[++i], kMaxSide, options.scene)) return false;
    } else if (arg == "--size" && hasValue) {
      if (!ParseSize(argv[++i], options.width, options.height)) return false;
    } else if (arg == "--name" && hasValue) {
      options.name = argv[++i];
    } else if (arg == "--before" && hasValue) {
      if (!ParseFiller(argv[++i], options.before)) return false;
    } else if (arg == "--after" && hasValue) {
      if (!ParseFiller(argv[++i], options.after)) return false;
    } else if (arg == "--stored") {
      options.stored = true;
    } else if (!arg.empty() && arg[0] != '-' && options.output.empty()) {
      options.output = arg;
    } else {
      return false;
    }
  }
  // True only when exactly one source is given: a file with scene 0, or no file with a scene side.
  const bool oneSource = options.input.empty() != (options.scene == 0);
  // Keeping the name under 64 bytes lets SetName leave a NUL. "filler" is refused whenever filler
  // records are written, so the preview's record cannot be mistaken for one of them.
  return oneSource && !options.output.empty() && !options.name.empty() && options.name.size() < 64 &&
         (options.name != kFillerName || options.before.count + options.after.count == 0);
}

bool LoadPicture(const Options& options, Picture& picture, std::string& error) {
  if (options.scene > 0) {
    picture = tools::RenderScene(options.scene);
    return true;
  }
  std::vector<unsigned char> file;
  // Reads from offset 0 with no size cap.
  if (!tools::ReadRegularFile(options.input, 0, std::numeric_limits<std::size_t>::max(), file, error)) return false;
  // Files that IsPng does not recognise go to the BMP decoder, which reports what is wrong with
  // them.
  const auto decode = tools::IsPng(file) ? tools::DecodePng : tools::DecodeBmp;
  return decode(file, picture.width, picture.height, picture.pixels, error);
}

void Resize(Picture& picture, int width, int height) {
  std::vector<std::uint32_t> scaled(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  // A scaling failure is thrown as bad_alloc, which main reports as out of memory.
  if (!qoru::ScaleByAreaAverage(picture.pixels.data(), {picture.width, picture.height}, scaled.data(), {width, height}))
    throw std::bad_alloc();
  picture.pixels = std::move(scaled);
  picture.width = width;
  picture.height = height;
}

// Bytes of the filler records, 0 when there are none.
std::uint64_t FillerBytes(const Options::Filler& filler) {
  // Each record is its 132 header bytes plus its data, so 3x1000 gives 3396. ParseFiller's int32
  // caps keep the product inside 64 bits.
  return static_cast<std::uint64_t>(filler.count) * (132 + static_cast<std::uint64_t>(filler.bytes));
}

bool WriteFiller(tools::CReplacingFile& out, const Options::Filler& filler) {
  // ParseFiller caps bytes at the int32 maximum, so the cast keeps the value.
  return tools::WriteZeroRecords(kFillerName, static_cast<std::uint64_t>(filler.count),
                                 static_cast<std::uint32_t>(filler.bytes),
                                 [&out](const unsigned char* bytes, std::size_t size) { return out.Write(bytes, size); });
}

bool WriteDocument(const Options& options, const Picture& picture, std::string& error) {
  // The preview record is built whole in memory, while the filler records are streamed.
  const tools::Bytes pixels = tools::PixelBytes(picture.pixels);
  const tools::Bytes preview = tools::RecordBytes(options.stored ? tools::StoredRecord(options.name, pixels)
                                                                 : tools::CompressedRecord(options.name, pixels));
  // The bin size has to be known before anything is written, because the header carries it. With
  // --before 3x1000 and a 5000-byte preview record it is 8396.
  const std::uint64_t binBytes = FillerBytes(options.before) + preview.size() + FillerBytes(options.after);
  // binSize is an int32 field, so anything larger cannot be stated.
  if (binBytes > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
    error = "the records take " + std::to_string(binBytes) + " bytes, more than a bin section holds";
    return false;
  }
  // The document holds no records, so DocumentBytes gives only the header and the XML, while
  // binSize states the bytes that follow.
  tools::Document document;
  document.xml = tools::ThumbXml(picture.width, picture.height, options.name);
  document.binSize = static_cast<std::int32_t>(binBytes);
  const tools::Bytes head = tools::DocumentBytes(document);  // the header and the XML section
  tools::CReplacingFile out(options.output);
  // The write order has to match the record order that binSize counted. && stops at the first
  // failing step, and Commit runs only after every write has succeeded.
  if (out.Open() && out.Write(head.data(), head.size()) && WriteFiller(out, options.before) &&
      out.Write(preview.data(), preview.size()) && WriteFiller(out, options.after) && out.Commit())
    return true;
  error = "cannot write " + options.output + ": " + out.Error();
  return false;
}

int Make(const Options& options) {
  Picture picture;
  std::string error;
  // Errors are prefixed with the input's name; a scene never fails to load.
  if (!LoadPicture(options, picture, error)) return tools::Fail(tools::kCannotLoad, options.input + ": " + error);
  if (options.width > 0) Resize(picture, options.width, options.height);
  if (!WriteDocument(options, picture, error)) return tools::Fail(tools::kCannotWrite, error);
  return tools::kDone;
}

}  // namespace

int main(int argc, char** argv) {
  tools::SetToolName("zvk-make");
  Options options;
  // A parse failure prints the usage text and nothing more.
  if (!ParseOptions(argc, argv, options)) return tools::Usage(kUsageText, false);
  tools::InstallInterruptRemoval();
  // Catches bad_alloc from loading, scaling, compressing and writing alike.
  try {
    return Make(options);
  } catch (const std::bad_alloc&) {
    return tools::Fail(tools::kFailed, "out of memory");
  }
}
