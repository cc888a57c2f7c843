// The preview's way from the XML description and the named record into an
// image, and the temporary file it passes through.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <string>
#include <vector>

#ifdef _WIN32
#include "platform/Win32.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "document/FileSeek.h"
#include "document/Preview.h"
#include "document/Source.h"
#include "fuzz/FuzzChecks.h"
#include "plugin/EntryPoints.h"
#include "support/CaseTitle.h"
#include "support/TestSupport.h"
#include "tools/writer/DocumentWriter.h"

namespace {

using namespace ifzvk;
using tools::Bytes;

// 64 distinct pixels: enough for every size the cases ask for.
std::vector<std::uint32_t> Pixels(std::size_t count = 64) {
  // Pixel i is (i & 0xFF) in the top byte plus (i + 1) * 0x00030507, so pixel 0 is 0x00030507 and
  // none of the 64 is zero; a copied pixel cannot pass for the zero fill that strip cases expect.
  std::vector<std::uint32_t> pixels;
  for (std::uint32_t i = 0; i < count; ++i) pixels.push_back(0x01000000u * (i & 0xFF) + 0x00030507u * (i + 1));
  return pixels;
}

// Builds a self-closing Thumb element with the attributes inlined as given, so malformed values
// reach the parser unchanged.
std::string Thumb(const std::string& attributes) { return "<Thumb " + attributes + "/>"; }
std::string Zorvik(const std::string& children) { return "<Zorvik>" + children + "</Zorvik>"; }

// With no records given, adds one stored record named "thumb" holding the 64 default pixels, which
// is the record the standard Thumb's bin="thumb" names; any explicit list replaces it entirely.
tools::Document PreviewDocument(const std::string& xml, std::vector<tools::Record> records = {}) {
  tools::Document document;
  document.xml = xml;
  if (records.empty()) records.push_back(tools::StoredRecord("thumb", tools::PixelBytes(Pixels())));
  document.records = std::move(records);
  return document;
}

// One row of the table: a document, the problem extraction must report, and what the image must
// look like afterwards.
struct ExtractionCase {
  const char* name;
  tools::Document document;
  PreviewProblem expected;
  int width, height;  // the image's size afterwards; 0 when it does not matter
  int copied;         // pixels that must equal the record's first ones
};

std::vector<ExtractionCase> ExtractionCases() {
  // A 4 x 3 preview needs 12 pixels, which is why the successful rows built on it expect 12
  // copied.
  const std::string standard = Thumb(R"(width="4" height="3" bin="thumb")");
  tools::Document noXml = PreviewDocument("");
  // The explicit list keeps the default record out, so "thumb" exists but holds no bytes.
  tools::Document emptyRecord = PreviewDocument(Zorvik(standard), {tools::StoredRecord("thumb", {})});
  // Eleven pixels, one short of the 12 that 4 x 3 needs.
  tools::Document shortRecord =
      PreviewDocument(Zorvik(standard), {tools::StoredRecord("thumb", tools::PixelBytes(Pixels(11)))});
  tools::Document compressed =
      PreviewDocument(Zorvik(standard), {tools::CompressedRecord("thumb", tools::PixelBytes(Pixels()))});
  // A copy of the compressed document with byte 5 of its compressed record flipped, so the stream
  // no longer decodes.
  tools::Document damaged = compressed;
  damaged.records[0].data[5] ^= 0xFF;
  tools::Document negativeXml = PreviewDocument(Zorvik(standard));
  // The layout then declares an XML section of -1 bytes, which must be refused as BadLayout before
  // anything is read.
  negativeXml.xmlSize = -1;
  tools::Document xmlTooLong = PreviewDocument(Zorvik(standard));
  // Declares an XML section of 1 << 30 bytes, far past the end of the small document.
  xmlTooLong.xmlSize = 1 << 30;
  tools::Document binTooLong = PreviewDocument(Zorvik(standard));
  // Declares a bin section of 0x7FFFFFFF bytes, likewise past the end.
  binTooLong.binSize = 0x7FFFFFFF;
  // The first Thumb is 2 x 2 and names record "b"; the expected 2 x 2 image with 4 copied pixels
  // shows that the first Thumb wins over the standard one after it.
  tools::Document twoThumbs = PreviewDocument(
      Zorvik(Thumb(R"(width="2" height="2" bin="b")") + standard),
      {tools::StoredRecord("thumb", tools::PixelBytes(Pixels())), tools::StoredRecord("b", tools::PixelBytes(Pixels()))});
  tools::Document trailing = PreviewDocument(Zorvik(standard));
  // 100 bytes of 0xEE after the document, which extraction must ignore.
  trailing.trailing = Bytes(100, 0xEE);

  // Each row reads as name, document, expected problem, width, height, copied pixels. Failures
  // mostly expect a 1 x 1 image, rows with 0 x 0 skip the size check, and a zero width or height
  // gives a strip with nothing copied. For BeyondThirtyTwoBits, 65536 * 16384 = 2^30 pixels, or
  // 2^32 bytes at four bytes each.
  return {
      {"Stored", PreviewDocument(Zorvik(standard)), PreviewProblem::None, 4, 3, 12},
      {"Compressed", compressed, PreviewProblem::None, 4, 3, 12},
      {"TrailingBytes", trailing, PreviewProblem::None, 4, 3, 12},
      {"DeclarationCommentsAndBom",
       PreviewDocument("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- made by hand -->\n<Other/>" +
                       Zorvik("<Notes>x</Notes>" + standard)),
       PreviewProblem::None, 4, 3, 12},
      {"RootNameInOtherCase", PreviewDocument("<zorvik>" + standard + "</zorvik>"), PreviewProblem::NoPreviewElement, 0, 0, 0},
      {"ThumbNameInOtherCase", PreviewDocument(Zorvik(R"(<thumb width="4" height="3" bin="thumb"/>)")), PreviewProblem::NoPreviewElement, 0, 0, 0},
      {"GrandchildThumb", PreviewDocument(Zorvik("<Group>" + standard + "</Group>")), PreviewProblem::NoPreviewElement, 0, 0, 0},
      {"FirstOfTwoThumbs", twoThumbs, PreviewProblem::None, 2, 2, 4},
      {"PlusSign", PreviewDocument(Zorvik(Thumb(R"(width="+4" height="3" bin="thumb")"))), PreviewProblem::None, 4, 3, 12},
      {"LeadingZerosAreDecimal", PreviewDocument(Zorvik(Thumb(R"(width="1" height="010" bin="thumb")"))), PreviewProblem::None, 1, 10, 10},
      {"BlankBefore", PreviewDocument(Zorvik(Thumb(R"(width=" 4" height="3" bin="thumb")"))), PreviewProblem::BadPreviewSize, 1, 1, 0},
      {"BlankAfter", PreviewDocument(Zorvik(Thumb(R"(width="4" height="3 " bin="thumb")"))), PreviewProblem::BadPreviewSize, 1, 1, 0},
      {"Unit", PreviewDocument(Zorvik(Thumb(R"(width="4px" height="3" bin="thumb")"))), PreviewProblem::BadPreviewSize, 1, 1, 0},
      {"Hexadecimal", PreviewDocument(Zorvik(Thumb(R"(width="0x4" height="3" bin="thumb")"))), PreviewProblem::BadPreviewSize, 1, 1, 0},
      {"DecimalPoint", PreviewDocument(Zorvik(Thumb(R"(width="4.0" height="3" bin="thumb")"))), PreviewProblem::BadPreviewSize, 1, 1, 0},
      {"SignAlone", PreviewDocument(Zorvik(Thumb(R"(width="-" height="3" bin="thumb")"))), PreviewProblem::BadPreviewSize, 1, 1, 0},
      {"BeyondInt", PreviewDocument(Zorvik(Thumb(R"(width="2147483648" height="1" bin="thumb")"))), PreviewProblem::BadPreviewSize, 1, 1, 0},
      {"BelowInt", PreviewDocument(Zorvik(Thumb(R"(width="-2147483649" height="1" bin="thumb")"))), PreviewProblem::BadPreviewSize, 1, 1, 0},
      {"Exponent", PreviewDocument(Zorvik(Thumb(R"(width="1e3" height="1" bin="thumb")"))), PreviewProblem::BadPreviewSize, 1, 1, 0},
      {"Comma", PreviewDocument(Zorvik(Thumb(R"(width="1" height="1,024" bin="thumb")"))), PreviewProblem::BadPreviewSize, 1, 1, 0},
      {"TwoSigns", PreviewDocument(Zorvik(Thumb(R"(width="++1" height="3" bin="thumb")"))), PreviewProblem::BadPreviewSize, 1, 1, 0},
      {"EmptyWidthReadsAsMissing", PreviewDocument(Zorvik(Thumb(R"(width="" height="5" bin="thumb")"))), PreviewProblem::None, 1, 5, 0},
      {"SizesMissing", PreviewDocument(Zorvik(Thumb(R"(bin="thumb")"))), PreviewProblem::None, 1, 1, 0},
      {"WidthZero", PreviewDocument(Zorvik(Thumb(R"(width="0" height="5" bin="thumb")"))), PreviewProblem::None, 1, 5, 0},
      {"NegativeWidth", PreviewDocument(Zorvik(Thumb(R"(width="-4" height="3" bin="thumb")"))), PreviewProblem::BadPreviewSize, 0, 0, 0},
      {"BeyondThirtyTwoBits", PreviewDocument(Zorvik(Thumb(R"(width="65536" height="16384" bin="thumb")"))), PreviewProblem::BadPreviewSize, 0, 0, 0},
      // The image keeps its size until the record has shown the preview's bytes.
      {"BinNamesNoRecord", PreviewDocument(Zorvik(Thumb(R"(width="4" height="3" bin="nothing")"))), PreviewProblem::RecordMissing, 1, 1, 0},
      {"BinMissing", PreviewDocument(Zorvik(Thumb(R"(width="4" height="3")"))), PreviewProblem::RecordMissing, 1, 1, 0},
      {"RecordShorterThanThePreview", shortRecord, PreviewProblem::RecordBroken, 1, 1, 0},
      {"RecordWithoutData", emptyRecord, PreviewProblem::RecordBroken, 1, 1, 0},
      {"DamagedStream", damaged, PreviewProblem::RecordBroken, 1, 1, 0},
      {"StripNamingNoRecord", PreviewDocument(Zorvik(Thumb(R"(width="0" height="5" bin="nothing")"))), PreviewProblem::RecordMissing, 1, 1, 0},
      {"LongestStrip", PreviewDocument(Zorvik(Thumb(R"(width="0" height="65535" bin="thumb")"))), PreviewProblem::None, 1, 65535, 0},
      {"LongestLyingStrip", PreviewDocument(Zorvik(Thumb(R"(width="65535" height="0" bin="thumb")"))), PreviewProblem::None, 65535, 1, 0},
      {"StripPastItsLimit", PreviewDocument(Zorvik(Thumb(R"(width="0" height="65536" bin="thumb")"))), PreviewProblem::BadPreviewSize, 1, 1, 0},
      {"NoXml", noXml, PreviewProblem::XmlNotLoaded, 1, 1, 0},
      {"MalformedXml", PreviewDocument("<Zorvik><Thumb width=\"4\""), PreviewProblem::XmlNotLoaded, 1, 1, 0},
      {"NegativeXmlSize", negativeXml, PreviewProblem::BadLayout, 1, 1, 0},
      {"XmlPastTheEnd", xmlTooLong, PreviewProblem::BadLayout, 1, 1, 0},
      {"BinPastTheEnd", binTooLong, PreviewProblem::BadLayout, 1, 1, 0},
  };
}

// Parameterised over ExtractionCases; each row is instantiated under its own name.
class Extraction : public testing::TestWithParam<ExtractionCase> {};

// Both routes of the XML section give the same answer for every case.
TEST_P(Extraction, GivesThePreviewOrTheReasonAndLeavesNoFile) {
  const ExtractionCase& c = GetParam();
  // The test runs in a scoped work folder whose entries are checked afterwards for leftover
  // temporary files.
  test::CScopedWorkDir dir;
  const Bytes bytes = tools::DocumentBytes(c.document);
  // Every document is read twice, once with the XML section passed through a temporary file and
  // once from memory, and both must agree.
  for (const XmlRoute route : {XmlRoute::TemporaryFile, XmlRoute::Memory}) {
    SCOPED_TRACE(route == XmlRoute::Memory ? "memory" : "temporary file");
    // A fresh image per route, so the second route cannot inherit the first one's size or pixels.
    qoru::CImage32 image;
    EXPECT_EQ(ExtractThumbnail(bytes.data(), bytes.size(), image, route), c.expected);
    // A width of 0 in the row means the size is left unchecked.
    if (c.width != 0) {
      EXPECT_EQ(image.width, c.width);
      EXPECT_EQ(image.height, c.height);
    }
    // The records are built from Pixels() in every row that copies, so the default pixels are the
    // expected ones.
    const std::vector<std::uint32_t> source = Pixels();
    // ASSERT stops at the first wrong pixel instead of reporting all of them.
    for (int i = 0; i < c.copied; ++i) ASSERT_EQ(image.pixels[i], source[i]) << "pixel " << i;
    // A success that copies nothing, such as a strip or missing sizes, must leave every pixel
    // zero.
    if (c.expected == PreviewProblem::None && c.copied == 0) {
      for (int i = 0; i < image.width * image.height; ++i) EXPECT_EQ(image.pixels[i], 0u) << "nothing copied";
    }
    // Checked after each route, including failures, so an error path that leaves the temporary
    // file behind is caught.
    EXPECT_TRUE(dir.Entries().empty()) << "the temporary file is gone";
  }
  // Read where it lies, through any kind of source, the answer is the same.
  EXPECT_EQ(fuzz::DifferenceBetweenLookups(bytes.data(), bytes.size()), "");
  // Read without the record, the size is refused for the same reasons.
  qoru::CMemorySource source(bytes.data(), bytes.size());
  // Asking for the stated size only must not consult the record at all.
  qoru::CImage32 untouched;
  PreviewRequest statedOnly;
  statedOnly.statedSizeOnly = true;
  StatedSize stated;
  // Missing or broken records are only found by reading the record, so a stated-size request sees
  // no problem for those rows; every other row must fail for the same reason as the full
  // extraction.
  const bool byRecord = c.expected == PreviewProblem::RecordMissing || c.expected == PreviewProblem::RecordBroken;
  EXPECT_EQ(ReadDocumentPreview(source, untouched, statedOnly, &stated), byRecord ? PreviewProblem::None : c.expected);
  // Only rows that copied pixels pin down the size the XML states, so only they compare it.
  if (c.copied > 0) { EXPECT_TRUE(stated.width == c.width && stated.height == c.height) << stated.width << " x " << stated.height; }
}

// The row's name becomes the test's name.
INSTANTIATE_TEST_SUITE_P(Documents, Extraction, testing::ValuesIn(ExtractionCases()),
                         [](const testing::TestParamInfo<ExtractionCase>& c) { return std::string(c.param.name); });

// The standard 4 x 3 document with its default "thumb" record.
Bytes StandardDocument() {
  return tools::DocumentBytes(PreviewDocument(Zorvik(Thumb(R"(width="4" height="3" bin="thumb")"))));
}

// What may hold the temporary file's name when a request starts. Only a
// stale file of the module's own is replaced; everything else is left exactly
// as it was and the request gives no preview.
struct Occupant {
  const char* title;
  // The make function sets up the occupant under kTemporaryXmlFile and returns false to skip the
  // case.
  bool (*make)();  // false where this platform cannot make it
  // True only where the occupant is expected to be overwritten and then removed.
  bool replaced;
};

// A file that is not the module's own, used as the target of links and of the second name.
const std::string kForeign = "foreign.txt";

bool MakeStale() {
  // A 1 x 1 preview under the temporary name: if extraction read this file instead of the
  // document's XML, the image would be 1 wide instead of 4.
  test::WriteFileBytes(kTemporaryXmlFile, test::BytesOf("<Zorvik><Thumb width=\"1\" height=\"1\" bin=\"x\"/></Zorvik>"));
  return true;
}
bool MakeFolder() { return std::filesystem::create_directory(kTemporaryXmlFile); }
// Creates a symbolic link under the temporary name; on Windows, when the library call fails, it
// falls back to ln -s through test::RunUnix and reports that result instead.
bool MakeLink(const std::string& target) {
  std::error_code error;
  std::filesystem::create_symlink(target, kTemporaryXmlFile, error);
#ifdef _WIN32
  if (error) return test::RunUnix("ln -s " + target + " " + kTemporaryXmlFile);
#endif
  return !error;
}
bool MakeLinkToForeign() { return MakeLink(kForeign); }
// A dangling link whose target does not exist.
bool MakeLinkToNowhere() { return MakeLink("missing.txt"); }
// A hard link, so the temporary name and kForeign are two names of the same file.
bool MakeSecondName() {
  std::error_code error;
  std::filesystem::create_hard_link(kForeign, kTemporaryXmlFile, error);
  return !error;
}
// A stale file of ours with the write bits removed for owner, group and others.
bool MakeReadOnly() {
  MakeStale();
  using std::filesystem::perms;
  std::filesystem::permissions(kTemporaryXmlFile, perms::owner_write | perms::group_write | perms::others_write,
                               std::filesystem::perm_options::remove);
  return true;
}
bool MakeFifo() { return test::MakeFifo(kTemporaryXmlFile); }

// Each entry of the folder with its type, and a regular file's bytes.
std::map<std::string, std::pair<std::filesystem::file_type, Bytes>> Snapshot(const test::CScopedWorkDir& dir) {
  // symlink_status does not follow links, so a link is recorded as a link rather than as its
  // target; bytes are read only for regular files, which covers a hard link's shared content.
  std::map<std::string, std::pair<std::filesystem::file_type, Bytes>> entries;
  for (const std::string& name : dir.Entries()) {
    auto& entry = entries[name];
    entry.first = std::filesystem::symlink_status(name).type();
    if (entry.first == std::filesystem::file_type::regular) test::ReadFileBytes(name, entry.second);
  }
  return entries;
}

// The extraction on a thread of its own: should it ever wait on a FIFO, the
// test releases it and fails instead of hanging.
PreviewProblem ExtractWithin(const Bytes& bytes, qoru::CImage32& image) {
  // The lambda captures bytes and image by reference; every path below calls get() before
  // returning, so both outlive the thread.
  auto extraction = std::async(std::launch::async, [&] { return ExtractThumbnail(bytes.data(), bytes.size(), image); });
  // Twenty seconds is the limit before the request is taken to be waiting on what holds the name.
  if (extraction.wait_for(std::chrono::seconds(20)) == std::future_status::ready) return extraction.get();
  ADD_FAILURE() << "the request waits on what holds the name";
#ifndef _WIN32
  // Opening the FIFO read-write and non-blocking supplies both ends, so an open blocked inside the
  // extraction can return and get() can finish.
  const int release = ::open(kTemporaryXmlFile, O_RDWR | O_NONBLOCK);
  const PreviewProblem result = extraction.get();
  // Closed only after get(), so the extraction is no longer blocked on the FIFO when its other end
  // goes away.
  if (release >= 0) ::close(release);
  return result;
#else
  return extraction.get();
#endif
}

// Lets gtest print a parameter by its title.
void PrintTo(const Occupant& c, std::ostream* out) { *out << c.title; }

class TemporaryFileName : public testing::TestWithParam<Occupant> {};

// Whatever holds the name, the document's own preview comes back: through a
// replaced stale file of ours, or else from memory with the folder left
// exactly as it was.
TEST_P(TemporaryFileName, OnlyAStaleFileOfOursIsReplaced) {
  const Occupant& c = GetParam();
  test::CScopedWorkDir dir;
  // Written before make, because the links and the second name need it to exist.
  test::WriteFileBytes(kForeign, test::BytesOf("not the module's"));
  if (!c.make()) GTEST_SKIP() << "cannot be made here";
  // Taken after the occupant is in place, so the comparison below covers the occupant itself.
  const auto before = Snapshot(dir);
  const Bytes bytes = StandardDocument();
  qoru::CImage32 image;
  EXPECT_EQ(ExtractWithin(bytes, image), PreviewProblem::None);
  EXPECT_EQ(image.width, 4) << "the document's own XML was read, not the old file";
  // A replaced stale file must be gone afterwards, leaving only the foreign file.
  if (c.replaced) {
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{kForeign});
    return;
  }
  EXPECT_EQ(Snapshot(dir), before) << "nothing written, created or deleted";
  // After a failure, including a timed-out wait, the plugin call below is skipped.
  if (HasFailure()) return;  // a request that waited would wait again
  test::HostBitmap bitmap;
  // The plugin entry point, given the same bytes from memory, must also succeed and return the
  // 4-wide picture while the occupant is still in place.
  EXPECT_EQ(GetPicture(reinterpret_cast<LPCSTR>(bytes.data()), static_cast<SusieLen>(bytes.size()), 1, &bitmap.info,
                       &bitmap.bits, nullptr, 0),
            Success);
  EXPECT_EQ(bitmap.Width(), 4) << "the document's own picture";
}

INSTANTIATE_TEST_SUITE_P(Occupants, TemporaryFileName,
                         testing::Values(Occupant{"a stale file of ours", MakeStale, true},
                                         Occupant{"a folder", MakeFolder, false},
                                         Occupant{"a link to another file", MakeLinkToForeign, false},
                                         Occupant{"a link to nowhere", MakeLinkToNowhere, false},
                                         Occupant{"a second name of another file", MakeSecondName, false},
                                         Occupant{"a read-only file", MakeReadOnly, false},
                                         Occupant{"a FIFO", MakeFifo, false}),
                         test::ByTitle());

// Even when extraction runs out of memory, the temporary file must not be left behind.
TEST(TemporaryFile, AFailedDecoderCopyStillCleansUp) {
  test::CScopedWorkDir dir;
  test::FaultGuard faults;
  const Bytes bytes = StandardDocument();
  qoru::CImage32 image;
  // Makes the first heap allocation fail.
  sys::FailCall(sys::FaultKind::HeapAlloc, 1);  // the decoder's copy of the bin section
  EXPECT_EQ(ExtractThumbnail(bytes.data(), bytes.size(), image), PreviewProblem::OutOfMemory);
  EXPECT_TRUE(dir.Entries().empty());
}

// Even when the image's own buffer cannot be allocated, the temporary file must not be left
// behind.
TEST(TemporaryFile, AFailedResizeStillCleansUp) {
  test::CScopedWorkDir dir;
  test::FaultGuard faults;
  // A strip takes no bytes from its record, so the image gets a buffer of
  // its own: the heap block after the decoder's copy of the bin section.
  const Bytes bytes = tools::DocumentBytes(PreviewDocument(Zorvik(Thumb(R"(width="0" height="5" bin="thumb")"))));
  qoru::CImage32 image;
  // Makes the second heap allocation fail, the image's own buffer.
  sys::FailCall(sys::FaultKind::HeapAlloc, 2);
  EXPECT_EQ(ExtractThumbnail(bytes.data(), bytes.size(), image), PreviewProblem::OutOfMemory);
  // After the failed resize the image holds no buffer.
  EXPECT_EQ(image.pixels, nullptr);
  EXPECT_TRUE(dir.Entries().empty());
}

// Discard must remove a file it created but not a file that later took its name.
TEST(FileSeek, DiscardDeletesOnlyTheFileItCreated) {
  test::CScopedWorkDir dir;
  qoru::CFileSeek writer;
  ASSERT_TRUE(writer.Open("out.xml"));
  writer.Discard();
  EXPECT_FALSE(test::FileExists("out.xml"));

  // Reopens the same name, so the writer again owns a newly created out.xml.
  ASSERT_TRUE(writer.Open("out.xml"));
  test::WriteFileBytes("other.xml", test::BytesOf("another file"));
  std::error_code refused;  // Windows refuses while the writer holds the file
  // The error_code overload reports a refusal instead of throwing.
  std::filesystem::rename("other.xml", "out.xml", refused);
  writer.Discard();
  Bytes content;
  // out.xml must still exist exactly when the rename succeeded, meaning Discard left the file that
  // replaced its own.
  EXPECT_EQ(test::ReadFileBytes("out.xml", content), !refused);
  // And it must still hold the other file's bytes.
  if (!refused) { EXPECT_EQ(content, test::BytesOf("another file")); }
}

}  // namespace
