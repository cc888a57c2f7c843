// The thumbnail plug-in as Dolphin uses it: KIO's preview job, with the
// plug-in enabled, hands each file to KIO's thumbnail worker, a process of
// its own that loads the plug-in from the folders QT_PLUGIN_PATH names (the
// build's when unset). Everything the job and the worker keep (the thumbnail
// cache, settings, the MIME database) lives in a temporary folder.
#include <gtest/gtest.h>

#include <KFileItem>
#include <KIO/PreviewJob>
#include <KPluginMetaData>

#include <QBuffer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <map>
#include <set>

#include "image/Scale.h"
#include "support/ViewerCases.h"

namespace {

using namespace ifzvk;
using test::Bytes;

const QString kPluginId = QStringLiteral("zvkthumbnail");
const QString kSample = QStringLiteral(ZVK_SOURCE_DIR "/examples/sample.zvk");

QTemporaryDir* g_home = nullptr;

// KIO's thumbnail workers of this run (their command line names the socket
// in this run's runtime folder).
std::set<qint64> ThumbnailWorkers() {
  std::set<qint64> pids;
  for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    bool isPid = false;
    const qint64 pid = entry.toLongLong(&isPid);
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
    if (!isPid || !cmdline.open(QIODevice::ReadOnly)) continue;
    const QByteArray arguments = cmdline.readAll();
    if (arguments.contains("thumbnail") && arguments.contains(g_home->path().toLocal8Bit())) pids.insert(pid);
  }
  return pids;
}

// The thumbnail workers seen each time a file had its outcome.
struct WorkersSeen {
  std::set<qint64> pids;
  long peakKiB = 0;  // the largest peak resident size (VmHWM) among them
};

long PeakResidentKiB(qint64 pid) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine())
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
  return 0;
}

// Runs one preview job over the files at the given size, as Dolphin does
// (thumbnails cached), and answers each file's picture, null where the job
// failed.
std::map<QString, QImage> Previews(const QStringList& paths, int size, WorkersSeen* workers = nullptr) {
  KFileItemList items;
  for (const QString& path : paths) items.append(KFileItem(QUrl::fromLocalFile(path)));
  const QStringList enabled{kPluginId};
  KIO::PreviewJob* job = KIO::filePreview(items, QSize(size, size), &enabled);
  std::map<QString, QImage> outcomes;
  const auto seen = [&] {
    if (workers == nullptr) return;
    for (const qint64 pid : ThumbnailWorkers()) {
      workers->pids.insert(pid);
      workers->peakKiB = std::max(workers->peakKiB, PeakResidentKiB(pid));
    }
  };
  QObject::connect(job, &KIO::PreviewJob::gotPreview, [&](const KFileItem& item, const QPixmap& preview) {
    outcomes[item.localPath()] = preview.toImage();
    seen();
  });
  QObject::connect(job, &KIO::PreviewJob::failed, [&](const KFileItem& item) {
    outcomes[item.localPath()] = QImage();
    seen();
  });
  QEventLoop loop;
  QObject::connect(job, &KJob::result, &loop, &QEventLoop::quit);
  QTimer::singleShot(120 * 1000, &loop, [&] { ADD_FAILURE() << "the preview job did not end"; loop.quit(); });
  loop.exec();
  EXPECT_EQ(outcomes.size(), static_cast<std::size_t>(paths.size())) << "each file has an outcome";
  return outcomes;
}

// A new folder in the temporary home for one test's files (the cache keeps
// thumbnails by path, so no two tests share one).
QString NewFolder(const char* name) {
  const QString folder = g_home->filePath(QStringLiteral("files/") + QString::fromLatin1(name));
  EXPECT_TRUE(QDir().mkpath(folder));
  return folder;
}

// Writes the made document with its zeros left as holes: a file of any size
// on almost no disk.
QString WriteMadeFile(const QString& folder, const QString& name, const test::LargeRecordDocument& document) {
  const QString path = folder + QLatin1Char('/') + name;
  QFile file(path);
  const auto write = [&file](const Bytes& bytes) {
    return file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size())) ==
           static_cast<qint64>(bytes.size());
  };
  EXPECT_TRUE(file.open(QIODevice::WriteOnly) && write(document.head) &&
              file.seek(static_cast<qint64>(document.head.size() + document.zeros)) && write(document.tail) &&
              file.resize(static_cast<qint64>(document.Size())))
      << path.toStdString();
  return path;
}

QString WriteFile(const QString& folder, const QString& name, const Bytes& bytes) {
  const QString path = folder + QLatin1Char('/') + name;
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly) &&
              file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size())) ==
                  static_cast<qint64>(bytes.size()))
      << path.toStdString();
  return path;
}

// The picture's pixels unlike the expected ones (0x??RRGGBB, rows from the
// top; the picture must be opaque), or -1 for another size.
int Mismatches(const QImage& image, int width, int height, const std::vector<std::uint32_t>& expected) {
  if (image.width() != width || image.height() != height) return -1;
  const QImage rgb = image.convertToFormat(QImage::Format_ARGB32);
  int mismatches = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      mismatches += rgb.pixel(x, y) != ((expected[static_cast<std::size_t>(y * width + x)] & 0xFFFFFFu) | 0xFF000000u);
  return mismatches;
}

// The job finds the plug-in in the first folder named, by its id, for the
// document type only.
TEST(KdeThumbnail, PlugInIsFoundWithItsMetadata) {
  const KPluginMetaData plugin = KPluginMetaData::findPluginById(QStringLiteral("kf5/thumbcreator"), kPluginId);
  ASSERT_TRUE(plugin.isValid());
  const QString folder = QCoreApplication::libraryPaths().value(0);
  EXPECT_EQ(plugin.fileName(), QDir(folder).filePath(QStringLiteral("kf5/thumbcreator/zvkthumbnail.so")));
  EXPECT_EQ(plugin.mimeTypes(), QStringList{QStringLiteral("application/x-zorvik")});
  EXPECT_FALSE(plugin.name().isEmpty()) << "Dolphin lists the plug-in by its name";
  EXPECT_TRUE(KIO::PreviewJob::supportedMimeTypes().contains(QStringLiteral("application/x-zorvik")));
}

// The sample (256 x 256) at 256 is its stored preview pixel for pixel; at
// 128, Dolphin's default, and for pictures of other shapes, the longer side
// is fitted to the size asked for by area averaging (not rescaled again by
// KIO), keeping the aspect ratio; a small picture keeps its size. A document
// of 4 GiB - 1 with a large record before the preview costs the worker no
// more than a small one: only what the preview needs is read.
TEST(KdeThumbnail, PreviewsAreFittedToTheSizeAskedFor) {
  const test::PictureDocument sample = test::PictureDocuments(kSample.toStdString())[0];
  test::LargeRecordDocument large = test::LargeRecordBeforePreview(1u << 30);
  large.trailingZeros = 0xFFFFFFFFu - large.Size();
  const struct {
    test::PictureDocument document;
    int size, fittedWidth, fittedHeight;
    const test::LargeRecordDocument* made;  // written in place of document's bytes
  } cases[] = {{sample, 256, 256, 256, nullptr},
               {sample, 128, 128, 128, nullptr},
               {test::MadePicture(197, 131, 5), 128, 128, 85, nullptr},
               {test::MadePicture(131, 300, 6), 256, 112, 256, nullptr},
               {test::MadePicture(17, 5, 7), 128, 17, 5, nullptr},
               {large.picture, 128, 64, 48, &large}};
  const QString folder = NewFolder("shapes");
  for (const auto& c : cases) {
    const std::string title = std::to_string(c.document.width) + "x" + std::to_string(c.document.height) + " at " +
                              std::to_string(c.size) + (c.made != nullptr ? " in 4 GiB" : "");
    const QString name = QString::fromStdString(title + ".zvk");
    const QString path = c.made != nullptr ? WriteMadeFile(folder, name, *c.made) : WriteFile(folder, name, c.document.bytes);
    ASSERT_EQ(KFileItem(QUrl::fromLocalFile(path)).mimetype(), QStringLiteral("application/x-zorvik"));
    const qoru::PictureSize full{c.document.width, c.document.height}, fitted{c.fittedWidth, c.fittedHeight};
    std::vector<std::uint32_t> expected = c.document.pixels;
    if (c.fittedWidth != full.width) {
      expected.resize(static_cast<std::size_t>(fitted.width) * static_cast<std::size_t>(fitted.height));
      ASSERT_TRUE(qoru::ScaleByAreaAverage(c.document.pixels.data(), full, expected.data(), fitted));
    }
    WorkersSeen workers;
    EXPECT_EQ(Mismatches(Previews({path}, c.size, &workers)[path], fitted.width, fitted.height, expected), 0) << title;
    EXPECT_LT(workers.peakKiB, 256 * 1024) << title << ": the worker's peak resident KiB";
  }
}

// Documents without a usable preview, cut-off samples and a PNG named .zvk
// each fail (Dolphin then shows the type's icon, and nothing is cached), in
// one worker that lives through all of them: it makes the sample's thumbnail
// before and after, and no second worker is ever started.
TEST(KdeThumbnail, BrokenDocumentsFailWithoutEndingTheWorker) {
  const QString folder = NewFolder("broken");
  const Bytes sample = test::PictureDocuments(kSample.toStdString())[0].bytes;
  std::vector<std::pair<std::string, Bytes>> broken;
  for (auto& c : test::BrokenDocuments()) broken.emplace_back(c.title, std::move(c.bytes));
  for (const std::size_t keep : {std::size_t{7}, std::size_t{20}, sample.size() / 2, sample.size() - 1})
    broken.emplace_back("sample cut to " + std::to_string(keep) + " bytes", Bytes(sample.begin(), sample.begin() + keep));
  QByteArray png;
  QBuffer pngBuffer(&png);
  ASSERT_TRUE(QImage(4, 4, QImage::Format_RGB32).save(&pngBuffer, "png"));
  broken.emplace_back("a PNG named .zvk", Bytes(png.begin(), png.end()));

  QStringList paths{WriteFile(folder, QStringLiteral("first.zvk"), sample)};
  std::map<QString, std::string> titles;
  for (std::size_t i = 0; i < broken.size(); ++i) {
    paths.append(WriteFile(folder, QStringLiteral("broken-%1.zvk").arg(i), broken[i].second));
    titles[paths.back()] = broken[i].first;
  }
  paths.append(WriteFile(folder, QStringLiteral("last.zvk"), sample));

  WorkersSeen workers;
  std::map<QString, QImage> outcomes = Previews(paths, 128, &workers);
  EXPECT_FALSE(outcomes[paths.front()].isNull() || outcomes[paths.back()].isNull());
  for (const auto& [path, title] : titles) {
    EXPECT_EQ(KFileItem(QUrl::fromLocalFile(path)).mimetype(), QStringLiteral("application/x-zorvik")) << title;
    EXPECT_TRUE(outcomes[path].isNull()) << title;
  }
  EXPECT_EQ(workers.pids.size(), 1u) << "a worker ended and another took over";
}

}  // namespace

bool UpdateMimeDatabase(const QString& folder) {
  QProcess update;
  update.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  update.start(QStringLiteral(ZVK_UPDATE_MIME_DATABASE), {folder});
  return update.waitForFinished(60 * 1000) && update.exitStatus() == QProcess::NormalExit && update.exitCode() == 0;
}

// The job and the worker find everything in a temporary home: a MIME database
// that knows the document type, an empty thumbnail cache, no settings.
bool PrepareHome(const QTemporaryDir& home) {
  qputenv("XDG_DATA_DIRS", (home.filePath(QStringLiteral("data")) + QStringLiteral(":/usr/share")).toLocal8Bit());
  for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "HOME"})
    qputenv(name, home.filePath(QString::fromLatin1(name)).toLocal8Bit());
  qputenv("XDG_RUNTIME_DIR", home.filePath(QStringLiteral("runtime")).toLocal8Bit());
  const QString mime = home.filePath(QStringLiteral("data/mime"));
  if (!QDir().mkpath(mime + QStringLiteral("/packages")) || !QDir().mkpath(home.filePath(QStringLiteral("runtime"))) ||
      !QFile::copy(QStringLiteral(ZVK_SOURCE_DIR "/desktop/ifzvk.xml"), mime + QStringLiteral("/packages/ifzvk.xml")) ||
      !UpdateMimeDatabase(mime))
    return false;
  QFile::setPermissions(home.filePath(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  // Workers start as processes of their own, not through a session's launcher.
  qputenv("KDE_FORK_SLAVES", "1");
  qunsetenv("DBUS_SESSION_BUS_ADDRESS");
  // No screen is needed; the minimal platform, unlike offscreen, frees its
  // screen when the application ends.
  qputenv("QT_QPA_PLATFORM", "minimal");
  // A sanitizer build's plug-in needs the sanitizer's runtime in the worker,
  // which is not built with it (this program's own options were read already).
  if (*ZVK_SANITIZER_PRELOAD != '\0') {
    qputenv("LD_PRELOAD", ZVK_SANITIZER_PRELOAD);
    qputenv("ASAN_OPTIONS", "detect_leaks=0:halt_on_error=1");
  }
  if (qEnvironmentVariableIsEmpty("QT_PLUGIN_PATH")) qputenv("QT_PLUGIN_PATH", ZVK_KDE_PLUGIN_ROOT);
  return true;
}

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  QTemporaryDir home;
  if (!home.isValid() || !PrepareHome(home)) {
    fprintf(stderr, "no temporary home with a MIME database could be made\n");
    return 1;
  }
  g_home = &home;
  QGuiApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
