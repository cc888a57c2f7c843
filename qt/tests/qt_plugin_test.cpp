// The "zvk" plug-in as Qt's image readers use it, loaded from the folders
// QT_PLUGIN_PATH names (the build's when unset): the sample's picture, broken
// and hostile documents, readers on several threads, the bounded reading.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QImageReader>

#include <sys/resource.h>

#include <atomic>
#include <thread>
#include <tuple>

#include "support/ViewerCases.h"
#include "tools/writer/DocumentWriter.h"

namespace {

using namespace ifzvk;
using test::Bytes;

const std::string kSample = std::string(ZVK_SOURCE_DIR) + "/examples/sample.zvk";

QByteArray ToQt(const Bytes& bytes) {
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()));
}

QImage ReadFrom(QByteArray bytes, const char* format = "") {
  QBuffer buffer(&bytes);
  return QImageReader(&buffer, format).read();
}

// Pixels unlike the expected ones (-1 for another size). Bits 24-31 mean
// nothing in a document: the picture must have 0xff there.
int Mismatches(const QImage& image, const std::vector<std::uint32_t>& expected) {
  if (static_cast<std::size_t>(image.width()) * image.height() != expected.size()) return -1;
  int mismatches = 0;
  for (int y = 0; y < image.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x)
      mismatches += row[x] != ((expected[static_cast<std::size_t>(y * image.width() + x)] & 0xFFFFFFu) | 0xFF000000u);
  }
  return mismatches;
}

TEST(QtPlugin, ListsTheZorvikTypeAndFormat) {
  EXPECT_TRUE(QImageReader::supportedMimeTypes().contains("application/x-zorvik"));
  EXPECT_TRUE(QImageReader::supportedImageFormats().contains("zvk"));
}

// Gives a document's bytes as a pipe or a network reply does: sequential, at
// most `piece` bytes at a time, and claiming far more than it has.
class CTrickle : public QIODevice {
 public:
  CTrickle(QByteArray bytes, qint64 piece) : bytes_(std::move(bytes)), piece_(piece) { open(ReadOnly | Unbuffered); }
  bool isSequential() const override { return true; }
  qint64 bytesAvailable() const override { return qint64{1} << 40; }

 protected:
  qint64 readData(char* data, qint64 most) override {
    const qint64 count = std::min<qint64>({most, piece_, bytes_.size() - at_});
    std::copy(bytes_.constData() + at_, bytes_.constData() + at_ + count, data);
    at_ += count;
    return count;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  QByteArray bytes_;
  qint64 piece_;
  qint64 at_ = 0;
};

// A made document (test::LargeRecordDocument) as a device, random-access or
// sequential (64 KiB at a time), that counts the bytes it gives.
class CMadeDevice : public QIODevice {
 public:
  CMadeDevice(const test::LargeRecordDocument& document, bool sequential)
      : document_(document), sequential_(sequential) {
    open(ReadOnly | Unbuffered);
  }
  bool isSequential() const override { return sequential_; }
  qint64 size() const override { return static_cast<qint64>(document_.Size()); }
  qint64 given = 0;

 protected:
  qint64 readData(char* data, qint64 most) override {
    const std::uint64_t at = sequential_ ? static_cast<std::uint64_t>(given) : static_cast<std::uint64_t>(pos());
    const std::size_t count =
        document_.Read(at, reinterpret_cast<unsigned char*>(data), static_cast<std::size_t>(std::min<qint64>(most, 1 << 16)));
    given += static_cast<qint64>(count);
    return static_cast<qint64>(count);
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  const test::LargeRecordDocument& document_;
  bool sequential_;
};

// By the file's name, by content alone, and from devices of every kind: the
// plug-in's look at the magic must leave the bytes for the reading, even on a
// device that gives one byte at a time, and a device that seeks is read only
// where the preview needs it.
TEST(QtPlugin, SampleGivesTheStoredPreview) {
  const test::PictureDocument sample = test::PictureDocuments(kSample)[0];
  const test::LargeRecordDocument large = test::LargeRecordBeforePreview(128u << 20);
  QByteArray bytes = ToQt(sample.bytes);
  QBuffer buffer(&bytes);
  CTrickle one(bytes, 1), seven(bytes, 7), piece(bytes, 1 << 16);
  CMadeDevice seeking(large, false), streaming(large, true);
  struct {
    const char* title;
    QImageReader reader;
    const test::PictureDocument& document;
    const CMadeDevice* counted;
  } cases[] = {{"by name", QImageReader(QString::fromStdString(kSample)), sample, nullptr},
               {"by content", QImageReader(&buffer), sample, nullptr},
               {"1 byte at a time", QImageReader(&one), sample, nullptr},
               {"7 bytes at a time", QImageReader(&seven), sample, nullptr},
               {"64 KiB at a time", QImageReader(&piece), sample, nullptr},
               {"large record, seeking", QImageReader(&seeking), large.picture, &seeking},
               {"large record, sequential", QImageReader(&streaming), large.picture, nullptr}};
  for (auto& c : cases) {
    EXPECT_EQ(c.reader.format(), "zvk") << c.title;
    EXPECT_EQ(c.reader.size(), QSize(c.document.width, c.document.height)) << c.title << ": known before the picture is read";
    EXPECT_EQ(c.reader.imageFormat(), QImage::Format_RGB32) << c.title;
    const QImage image = c.reader.read();
    EXPECT_EQ(image.format(), QImage::Format_RGB32) << c.title;
    EXPECT_EQ(Mismatches(image, c.document.pixels), 0) << c.title;
    if (c.counted != nullptr) {
      EXPECT_LE(static_cast<std::size_t>(c.counted->given), c.document.bytes.size() + (64 << 10)) << c.title;
    }
  }
}

TEST(QtPlugin, ClaimsOnlyContentWithTheMagic) {
  QByteArray png;
  QBuffer pngBuffer(&png);
  ASSERT_TRUE(QImage(2, 2, QImage::Format_RGB32).save(&pngBuffer, "png"));
  const std::pair<QByteArray, QByteArray> contentFormat[] = {
      {ToQt(test::PictureDocuments(kSample)[0].bytes), "zvk"}, {"zorvix", ""}, {"zorvixb and more", ""}, {png, "png"}};
  for (auto [content, format] : contentFormat) {
    QBuffer buffer(&content);
    EXPECT_EQ(QImageReader(&buffer).format(), format) << content.left(16).toStdString();
  }
}

// The reader is told the format, so the plug-in reads even what lacks the
// magic. Each gives an error, no picture, and leaves the caller's alone.
TEST(QtPlugin, BrokenDocumentsGiveAnErrorAndNoPicture) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
  // Without a limit every one is decoded: a stated size over it would be
  // refused, and told, before the decoding finds the damage.
  const int limit = QImageReader::allocationLimit();
  QImageReader::setAllocationLimit(0);
#endif
  for (const auto& c : test::BrokenDocuments()) {
    QByteArray bytes = ToQt(c.bytes);
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer, "zvk");
    QImage image(1, 1, QImage::Format_ARGB32);
    image.fill(Qt::red);
    EXPECT_FALSE(reader.size().isValid()) << c.title;
    EXPECT_FALSE(reader.read(&image)) << c.title;
    EXPECT_TRUE(image.size() == QSize(1, 1) && image.pixel(0, 0) == QColor(Qt::red).rgba()) << c.title;
  }
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
  QImageReader::setAllocationLimit(limit);
#endif
}

// Four readers at once, again and again, each on its own thread, all taking
// turns over the documents.
TEST(QtPlugin, ReadersOnFourThreadsGetTheirOwnPictures) {
  const std::vector<test::PictureDocument> documents = test::PictureDocuments(kSample);
  std::atomic<int> ready{0}, failures{0};
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (++ready; ready < 4;) std::this_thread::yield();
      for (std::size_t i = t; i < t + 4 * 25; i += 4) {
        const test::PictureDocument& document = documents[i % documents.size()];
        failures += Mismatches(ReadFrom(ToQt(document.bytes)), document.pixels) != 0;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
}

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
// Qt 6 applications cap what a reader may allocate; the plug-in keeps the
// cap by the size the document states, before decoding a byte of the
// preview, and still tells that size.
TEST(QtPlugin, KeepsTheApplicationsAllocationLimit) {
  constexpr std::uint32_t kZeros = 16384u * 16384u * 4u;  // in a document of about 1 MB
  const QByteArray zeros = ToQt(tools::DocumentBytes(
      tools::StatedPreviewDocument(16384, 16384, "t", tools::DeflateWithZeros({}, kZeros), kZeros)));
  const QByteArray made = ToQt(test::MadePicture(1024, 512, 9).bytes);  // 2 MiB of picture
  const int limit = QImageReader::allocationLimit();
  // The first one's cost is measured against the process's peak so far.
  for (auto [bytes, limitMiB, size, read] : {std::tuple{zeros, limit, QSize(16384, 16384), false},
                                             {made, 2, QSize(1024, 512), true},
                                             {made, 1, QSize(1024, 512), false},
                                             {made, 0, QSize(1024, 512), true}}) {
    QImageReader::setAllocationLimit(limitMiB);
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer);
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    EXPECT_EQ(reader.size(), size) << limitMiB << " MiB";
    EXPECT_EQ(!reader.read().isNull(), read) << limitMiB << " MiB";
    getrusage(RUSAGE_SELF, &after);
    const long addedKiB = after.ru_maxrss - before.ru_maxrss;
    EXPECT_TRUE(read || addedKiB < 10 * 1024) << limitMiB << " MiB: " << addedKiB << " KiB added to the peak";
  }
  QImageReader::setAllocationLimit(limit);
}
#endif

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  QCoreApplication application(argc, argv);
  // Only the folders named count, not the system's: a "zvk" plug-in installed
  // there must not stand in for the one under test.
  const QByteArray named = qgetenv("QT_PLUGIN_PATH");
  QCoreApplication::setLibraryPaths(named.isEmpty() ? QStringList{ZVK_QT_PLUGIN_FOLDER}
                                                    : QString::fromLocal8Bit(named).split(QDir::listSeparator()));
  return RUN_ALL_TESTS();
}
