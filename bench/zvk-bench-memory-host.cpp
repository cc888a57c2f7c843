// One picture request through a viewer's library, for zvk-bench-memory's
// --host: gdk-pixbuf (built as zvk-bench-memory-gdk-pixbuf, with the loader
// fed from the file in 64 KiB pieces, as eog feeds it), Qt (built as
// zvk-bench-memory-qt5 and -qt6, QImageReader on the file's name) or KDE
// (built as zvk-bench-memory-kde: the thumbnail plug-in asked for 128 pixels,
// as KIO's thumbnail worker asks it in its process).
//
//   zvk-bench-memory-HOST PLUGIN WARM_UP DOCUMENT
//       PLUGIN is the loader's file (gdk-pixbuf), the folder holding
//       imageformats/ (Qt) or the plug-in's file (KDE). WARM_UP is read first, so that loading the
//       library and the plug-in is not counted; then DOCUMENT, printing the
//       line of bench/PeakMemory.h (result 0 for a picture, 1 for none, and
//       the picture's hash).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/BenchCases.h"
#include "bench/PeakMemory.h"

#if defined(ZVK_BENCH_GDK_PIXBUF)
#include <gdk-pixbuf/gdk-pixbuf.h>
#else
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#if defined(ZVK_BENCH_KDE)
#include <KIO/ThumbnailCreator>
#include <KPluginFactory>
#include <KPluginMetaData>
#include <QUrl>
#endif
#endif

namespace {

#if defined(ZVK_BENCH_GDK_PIXBUF)
std::uint64_t HashOf(GdkPixbuf* pixbuf) {
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  std::uint64_t hash = ifzvk::bench::kPictureHash;
  for (int y = 0; y < gdk_pixbuf_get_height(pixbuf); ++y) {
    const guchar* pixel = gdk_pixbuf_get_pixels(pixbuf) + static_cast<std::ptrdiff_t>(y) * gdk_pixbuf_get_rowstride(pixbuf);
    for (int x = 0; x < gdk_pixbuf_get_width(pixbuf); ++x, pixel += channels)
      hash = ifzvk::bench::HashPixel(hash, static_cast<std::uint32_t>(pixel[0]) << 16 |
                                               static_cast<std::uint32_t>(pixel[1]) << 8 | pixel[2]);
  }
  return hash;
}

// A loader cache naming only this loader, in the current folder (the
// caller's private one), read by gdk-pixbuf on its first use.
void UsePlugin(const std::string& loader) {
  ifzvk::bench::WriteLoaderCache("loaders.cache", loader);
  setenv("GDK_PIXBUF_MODULE_FILE", "loaders.cache", 1);
}

// The loader's picture, kept for its hash after the request is timed.
using Picture = GdkPixbuf*;
void Drop(Picture& picture) {
  if (picture != nullptr) g_object_unref(picture);
  picture = nullptr;
}
std::uint64_t Hash(Picture picture) { return picture != nullptr ? HashOf(picture) : 0; }

bool Read(const std::string& path, long& width, long& height, Picture& picture) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("zvk", nullptr);
  std::FILE* file = std::fopen(path.c_str(), "rb");
  bool fed = loader != nullptr && file != nullptr;
  static unsigned char piece[64 * 1024];
  for (std::size_t got = 0; fed && (got = std::fread(piece, 1, sizeof piece, file)) > 0;)
    fed = gdk_pixbuf_loader_write(loader, piece, got, nullptr);
  if (file != nullptr) std::fclose(file);
  bool read = false;
  if (loader != nullptr) {
    read = gdk_pixbuf_loader_close(loader, nullptr) && fed;
    GdkPixbuf* pixbuf = read ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    read = pixbuf != nullptr;
    width = read ? gdk_pixbuf_get_width(pixbuf) : 0;
    height = read ? gdk_pixbuf_get_height(pixbuf) : 0;
    picture = read ? GDK_PIXBUF(g_object_ref(pixbuf)) : nullptr;
    g_object_unref(loader);
  }
  return read;
}
#else
#if defined(ZVK_BENCH_KDE)
std::string pluginFile;
void UsePlugin(const std::string& plugin) { pluginFile = plugin; }
#else
void UsePlugin(const std::string& folder) { setenv("QT_PLUGIN_PATH", folder.c_str(), 1); }
#endif

using Picture = QImage;
void Drop(Picture& picture) { picture = QImage(); }
std::uint64_t Hash(const Picture& picture) {
  std::uint64_t hash = ifzvk::bench::kPictureHash;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) hash = ifzvk::bench::HashPixel(hash, picture.pixel(x, y));
  return hash;
}

bool Read(const std::string& path, long& width, long& height, Picture& picture) {
#if defined(ZVK_BENCH_KDE)
  // Loaded on the first read, once the application exists, and kept.
  static KIO::ThumbnailCreator* creator =
      KPluginFactory::instantiatePlugin<KIO::ThumbnailCreator>(KPluginMetaData(QString::fromStdString(pluginFile))).plugin;
  picture = creator == nullptr ? QImage()
                               : creator->create(KIO::ThumbnailRequest(QUrl::fromLocalFile(QString::fromStdString(path)),
                                                                       QSize(128, 128), "application/x-zorvik", 1.0, 0))
                                     .image();
#else
  picture = QImageReader(QString::fromStdString(path), "zvk").read();
#endif
  width = picture.width();
  height = picture.height();
  return !picture.isNull();
}
#endif

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s PLUGIN WARM_UP DOCUMENT\n", argv[0]);
    return 1;
  }
  UsePlugin(argv[1]);
#if !defined(ZVK_BENCH_GDK_PIXBUF)
  QCoreApplication application(argc, argv);
#endif
  ifzvk::bench::SteadyHeap();
  long width = 0;
  long height = 0;
  Picture picture{};
  if (!Read(argv[2], width, height, picture)) {
    std::fprintf(stderr, "%s: %s gives no picture\n", argv[0], argv[2]);
    return 1;
  }
  const ifzvk::bench::MemoryBefore before;
  const auto start = std::chrono::steady_clock::now();
  Drop(picture);
  const bool read = Read(argv[3], width, height, picture);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Hashing reads the picture in place: it adds no memory to the figures.
  ifzvk::bench::PrintRequest(before, read ? 0 : 1, width, height, seconds, Hash(picture));
  Drop(picture);
  return 0;
}
