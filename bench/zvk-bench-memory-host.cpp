// One picture request through a viewer's library, for zvk-bench-memory's
// --host: gdk-pixbuf (built as zvk-bench-memory-gdk-pixbuf, with the loader
// fed from the file in 64 KiB pieces, as eog feeds it) or Qt (built as
// zvk-bench-memory-qt5 and -qt6, QImageReader on the file's name).
//
//   zvk-bench-memory-HOST PLUGIN WARM_UP DOCUMENT
//       PLUGIN is the loader's file (gdk-pixbuf) or the folder holding
//       imageformats/ (Qt). WARM_UP is read first, so that loading the
//       library and the plug-in is not counted; then DOCUMENT, printing the
//       line of bench/PeakMemory.h (result 0 for a picture, 1 for none).
#include <chrono>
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
#endif

namespace {

#if defined(ZVK_BENCH_GDK_PIXBUF)
// A loader cache naming only this loader, in the current folder (the
// caller's private one), read by gdk-pixbuf on its first use.
void UsePlugin(const std::string& loader) {
  std::ofstream("loaders.cache") << "\"" << loader << "\"\n"
                                 << "\"zvk\" 4 \"gdk-pixbuf\" \"zorvik document preview\" \"\"\n"
                                 << "\"application/x-zorvik\" \"\"\n\"zvk\" \"\"\n\"zorvixa\" \"\" 100\n\n";
  setenv("GDK_PIXBUF_MODULE_FILE", "loaders.cache", 1);
}

bool Read(const std::string& path, long& width, long& height) {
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
    g_object_unref(loader);
  }
  return read;
}
#else
void UsePlugin(const std::string& folder) { setenv("QT_PLUGIN_PATH", folder.c_str(), 1); }

bool Read(const std::string& path, long& width, long& height) {
  const QImage image = QImageReader(QString::fromStdString(path), "zvk").read();
  width = image.width();
  height = image.height();
  return !image.isNull();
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
  if (!Read(argv[2], width, height)) {
    std::fprintf(stderr, "%s: %s gives no picture\n", argv[0], argv[2]);
    return 1;
  }
  const ifzvk::bench::MemoryBefore before;
  const auto start = std::chrono::steady_clock::now();
  const bool read = Read(argv[3], width, height);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ifzvk::bench::PrintRequest(before, read ? 0 : 1, width, height, seconds);
  return 0;
}
