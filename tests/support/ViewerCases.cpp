#include "support/ViewerCases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

#include "document/Limits.h"
#include "support/StoredPreview.h"
#include "support/TestSupport.h"
#include "tools/writer/DocumentWriter.h"

namespace ifzvk::test {

namespace {

tools::Document PatternDocument(int width, int height, std::uint32_t seed, std::vector<std::uint32_t>& pixels) {
  pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint32_t>((seed * 0x9E3779B9u + i * 2654435761u) | 0xA5000000u);
  tools::Document document;
  document.xml = tools::ThumbXml(width, height, "t");
  document.records.push_back(tools::CompressedRecord("t", tools::PixelBytes(pixels)));
  return document;
}

template <class Change>
Bytes Changed(Change change) {
  std::vector<std::uint32_t> pixels;
  tools::Document document = PatternDocument(3, 2, 1, pixels);
  change(document);
  return tools::DocumentBytes(document);
}

// Nested levels inside a good description: 300 passes the parser's limit,
// 20000 would also pass a thread's stack if the parser recursed.
std::string DeepXml(int levels) {
  std::string xml = tools::ThumbXml(3, 2, "t");
  std::string open, close;
  for (int level = 0; level < levels; ++level) open += "<a>", close += "</a>";
  return xml.insert(xml.rfind("</Zorvik>"), open + close);
}

}  // namespace

std::vector<BrokenDocument> BrokenDocuments() {
  const char* const kSizes = "the document's section sizes do not fit the file";
  const char* const kNotWellFormed = "the XML description is not well-formed";
  const char* const kNoThumb = "the description names no preview";
  const char* const kDamaged = "the preview's record is damaged";
  const char* const kRejected = "the XML description is too large, nested too deeply or has too many parts";
  const Bytes whole = Changed([](tools::Document&) {});
  return {
      {"empty", {}, nullptr},
      {"no magic", BytesOf("\x89PNG\r\n\x1a\n and more"), nullptr},
      {"magic one letter off", Changed([](tools::Document& d) { d.magic[0] = 'Z'; }), nullptr},
      {"shorter than the header", BytesOf("zorvixa\1\2\3"), nullptr},
      {"cut inside the header", Bytes(whole.begin(), whole.begin() + 19), nullptr},
      {"XML size past the end", Changed([](tools::Document& d) { d.xmlSize = 1 << 20; }), kSizes},
      {"XML size near 2 GiB", Changed([](tools::Document& d) { d.xmlSize = 0x7FFFFFF0; }), kSizes},
      {"XML not loading", Changed([](tools::Document& d) { d.xml = "<Zorvik><Thumb"; }), kNotWellFormed},
      {"no Thumb", Changed([](tools::Document& d) { d.xml = "<Zorvik/>"; }), kNoThumb},
      {"no Thumb among others", Changed([](tools::Document& d) { d.xml = "<Zorvik><Other/></Zorvik>"; }), kNoThumb},
      {"record missing", Changed([](tools::Document& d) { d.xml = tools::ThumbXml(3, 2, "gone"); }),
       "the preview's record is missing"},
      {"stream not zlib", tools::DocumentBytes(tools::StatedPreviewDocument(2, 2, "t", Bytes(40, 0xEE), 16)), kDamaged},
      {"stream with a flipped byte", Changed([](tools::Document& d) { d.records[0].data[4] ^= 0x55; }), kDamaged},
      {"16384 x 16384 stated, 64 bytes held",
       tools::DocumentBytes(tools::StatedPreviewDocument(16384, 16384, "t", tools::Deflate(Bytes(64, 0x7F)),
                                                           16384u * 16384u * 4u)),
       kDamaged},
      {"XML nested 300 deep", Changed([](tools::Document& d) { d.xml = DeepXml(300); }), kRejected},
      {"XML nested 20000 deep", Changed([](tools::Document& d) { d.xml = DeepXml(20000); }), kRejected},
      {"XML one byte over its size limit",
       Changed([](tools::Document& d) { d.xml.append(limits::kMaxXmlBytes + 1 - d.xml.size(), ' '); }), kRejected},
  };
}

PictureDocument MadePicture(int width, int height, std::uint32_t seed) {
  PictureDocument picture{{}, width, height, {}};
  picture.bytes = tools::DocumentBytes(PatternDocument(width, height, seed, picture.pixels));
  return picture;
}

std::vector<PictureDocument> PictureDocuments(const std::string& samplePath) {
  std::vector<PictureDocument> pictures(1, {{}, 256, 256, {}});
  EXPECT_TRUE(ReadFileBytes(samplePath, pictures[0].bytes)) << samplePath;
  pictures[0].pixels = StoredPreview(pictures[0].bytes, 256 * 256);
  const int sizes[][2] = {{3, 2}, {17, 5}, {64, 31}, {197, 131}, {64, 1}, {1, 300}};
  for (const auto& size : sizes) pictures.push_back(MadePicture(size[0], size[1], static_cast<std::uint32_t>(pictures.size())));
  return pictures;
}

LargeRecordDocument LargeRecordBeforePreview(std::uint32_t zeros, std::uint64_t trailingZeros) {
  LargeRecordDocument document{{{}, 64, 48, {}}, {}, zeros, {}, trailingZeros};
  tools::Document made = PatternDocument(64, 48, 11, document.picture.pixels);
  document.picture.bytes = tools::DocumentBytes(made);
  document.tail = tools::RecordBytes(made.records[0]);
  // Only the large record's header is written; Read supplies its data.
  tools::Record large = tools::StoredRecord("zeros", {});
  large.recordSize = static_cast<std::int32_t>(tools::RecordBytes(large).size() + zeros);
  large.packedSize = large.unpackedSize = zeros;
  made.binSize = static_cast<std::int32_t>(*large.recordSize + document.tail.size());
  made.records = {large};
  document.head = tools::DocumentBytes(made);
  return document;
}

std::size_t LargeRecordDocument::Read(std::uint64_t offset, unsigned char* destination, std::size_t count) const {
  const std::uint64_t tailAt = head.size() + zeros;
  const std::uint64_t tailEnd = tailAt + tail.size();
  std::size_t copied = 0;
  while (copied < count && offset < Size()) {
    const std::uint64_t wanted = count - copied;
    std::size_t piece;
    if (offset < head.size()) {
      piece = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, head.size() - offset));
      std::memcpy(destination + copied, head.data() + offset, piece);
    } else if (offset >= tailAt && offset < tailEnd) {
      piece = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, tailEnd - offset));
      std::memcpy(destination + copied, tail.data() + (offset - tailAt), piece);
    } else {
      piece = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, (offset < tailAt ? tailAt : Size()) - offset));
      std::memset(destination + copied, 0, piece);
    }
    copied += piece;
    offset += piece;
  }
  return copied;
}

std::vector<PictureDocument> LocaleTraps() {
  const std::string thumb = "<Thumb width=\"4\" height=\"3\" bin=\"t\"/>";
  std::string nesting = "<?xml version=\"1.0\" encoding=\xA0utf-8?><Zorvik>" + thumb + "<q>\xE0<!--";
  for (int i = 0; i < 200000; ++i) nesting += "<a>";
  nesting += "--></q></Zorvik>";
  std::string attributes = "<Zorvik>" + thumb + "<e a0=x";
  for (int i = 1; i < 50000; ++i) attributes += "\xA0" "a" + std::to_string(i) + "=x";
  attributes += "/></Zorvik>";

  std::vector<PictureDocument> traps;
  for (const std::string& xml : {nesting, attributes}) {
    PictureDocument picture{{}, 4, 3, {}};
    tools::Document document = PatternDocument(4, 3, 7, picture.pixels);
    document.xml = xml;
    picture.bytes = tools::DocumentBytes(document);
    traps.push_back(std::move(picture));
  }
  return traps;
}

void OnSmallStack(const std::function<void()>& work) {
  constexpr std::size_t kStack = 256 * 1024;
  struct Start {
#ifdef _WIN32
    static DWORD WINAPI Proc(LPVOID argument) {
#else
    static void* Proc(void* argument) {
#endif
      (*static_cast<const std::function<void()>*>(argument))();
      return 0;
    }
  };
  void* argument = const_cast<std::function<void()>*>(&work);
#ifdef _WIN32
  const HANDLE thread = CreateThread(nullptr, kStack, Start::Proc, argument, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  ASSERT_NE(thread, nullptr);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
#else
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, kStack), 0);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attributes, Start::Proc, argument), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
#endif
}

int FailedRounds(std::size_t threads, std::size_t rounds, const std::function<bool(std::size_t, std::size_t)>& check) {
  std::atomic<int> failed{0};
  std::vector<std::thread> running;
  for (std::size_t t = 0; t < threads; ++t)
    running.emplace_back([&, t] {
      for (std::size_t round = 0; round < rounds; ++round) failed += check(t, round) ? 0 : 1;
    });
  for (std::thread& thread : running) thread.join();
  return failed;
}

}  // namespace ifzvk::test
