#include "kde/ZvkThumbnailCreator.h"

#include <KPluginFactory>

#include <QFile>
#include <QImage>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "document/FileSource.h"
#include "image/Image32.h"
#include "image/Scale.h"

namespace qoru {
namespace {

// The document's preview, or false when the file cannot be read or gives no
// usable preview (a file without the magic among them: KIO also picks a
// plug-in by the file's name). Only the header, the XML section, the record
// headers and the preview's record are read, at their offsets: a document of
// any size costs about its preview.
bool ReadPreview(const QString& path, CImage32& preview) {
  // Only a regular file, judged on the very file opened: opening a pipe named
  // *.zvk without O_NONBLOCK would wait for a writer.
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  bool read = false;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    CFileSource source(fd, 0);
    read = ifzvk::ReadDocumentPreview(source, preview) == ifzvk::PreviewProblem::None;
  }
  ::close(fd);
  return read;
}

// The preview resampled to fit within box x box pixels, as Format_RGB32 (the
// preview's BGRX pixels are its layout), or a null picture.
QImage Fitted(const CImage32& preview, int box) {
  const PictureSize full{preview.width, preview.height};
  const PictureSize fitted = FitWithin(full, box);
  QImage image(fitted.width, fitted.height, QImage::Format_RGB32);
  // Rows of 32-bit pixels need no padding: the picture is one block of
  // fitted.width x fitted.height pixels, as the resampler writes them.
  if (image.isNull() || image.bytesPerLine() != fitted.width * 4) return QImage();
  if (!ScaleByAreaAverage(preview.pixels, full, reinterpret_cast<std::uint32_t*>(image.bits()), fitted))
    return QImage();
  return image;
}

}  // namespace

CZvkThumbnailCreator::CZvkThumbnailCreator(QObject* parent, const QVariantList& args)
    : KIO::ThumbnailCreator(parent, args) {}

KIO::ThumbnailResult CZvkThumbnailCreator::create(const KIO::ThumbnailRequest& request) {
  // KIO asks for a square (its cache's sizes, in device pixels); a box of
  // another shape gets the preview fitted within its shorter side.
  const int box = std::min(request.targetSize().width(), request.targetSize().height());
  if (!request.url().isLocalFile() || box <= 0) return KIO::ThumbnailResult::fail();
  CImage32 preview;
  if (!ReadPreview(request.url().toLocalFile(), preview)) return KIO::ThumbnailResult::fail();
  const QImage image = Fitted(preview, box);
  return image.isNull() ? KIO::ThumbnailResult::fail() : KIO::ThumbnailResult::pass(image);
}

K_PLUGIN_CLASS_WITH_JSON(CZvkThumbnailCreator, "zvkthumbnail.json")

}  // namespace qoru

#include "ZvkThumbnailCreator.moc"
