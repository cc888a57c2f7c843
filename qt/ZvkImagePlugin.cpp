#include "qt/ZvkImagePlugin.h"

#include <QIODevice>
#include <QImageReader>
#include <QVariant>
#include <QtEndian>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "document/Container.h"
#include "document/Source.h"

namespace qoru {
namespace {

const QByteArray kFormatName = QByteArrayLiteral("zvk");

// The device a reader was given, as the lookup reads it. A random-access
// device (a file, a buffer) is read at offsets from where it stood when the
// first read came, so the records before the preview's are seeked over; a
// sequential one (a pipe, a socket, a network reply) is read forward only,
// and the bytes the preview does not need are dropped as they come. A read
// that gives nothing ends the document, as Qt's own formats take it.
class CDeviceSource final : public CDocumentSource {
 public:
  explicit CDeviceSource(QIODevice& device) : device_(device), start_(device.isSequential() ? 0 : device.pos()) {}
  bool CanSeek() const override { return !device_.isSequential(); }

  std::int64_t Read(std::uint64_t offset, unsigned char* destination, std::size_t count) override {
    constexpr qint64 kMost = std::numeric_limits<qint64>::max();
    if (offset != next_) {
      if (!CanSeek() || offset > static_cast<std::uint64_t>(kMost - start_) ||
          !device_.seek(start_ + static_cast<qint64>(offset)))
        return -1;
      next_ = offset;
    }
    const qint64 got = device_.read(reinterpret_cast<char*>(destination),
                                    static_cast<qint64>(std::min<std::uint64_t>(count, kMost)));
    if (got < 0) return -1;
    next_ += static_cast<std::uint64_t>(got);
    return got;
  }

 private:
  QIODevice& device_;
  const qint64 start_;
  std::uint64_t next_ = 0;  // the offset the device stands at
};

// The largest preview the application lets a reader allocate, in bytes:
// Qt 6's QImageReader::allocationLimit(), in MiB, 0 for none, counted as
// QImageIOHandler::allocateImage counts it for Qt's own formats; Qt 5 has no
// limit. The lookup judges it on the size the XML states, before a byte of
// the preview's record is read, so a refused preview costs only its
// description.
std::uint64_t AllocationLimitBytes() {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
  const int limitMiB = QImageReader::allocationLimit();
  if (limitMiB > 0) return static_cast<std::uint64_t>(limitMiB) << 20;
#endif
  return std::numeric_limits<std::uint64_t>::max();
}

// The preview as a Qt picture that takes over the preview's pixel block: no
// copy, and never two pictures' memory at once. Each pixel's bits 24-31 mean
// nothing in a document, so they become 0xff, the opaque pixel Format_RGB32
// asks for; the rest already is Format_RGB32's layout. The block is the C
// heap's (CImage32), so the picture frees it with libc's free: a picture
// that outlives the plug-in (Qt may unload it first at exit) never calls
// into unloaded code. A null picture when it cannot be had.
QImage TakeAsQImage(CImage32& preview) {
  if (preview.pixels == nullptr || preview.width > std::numeric_limits<int>::max() / 4) return QImage();
  const std::size_t count = static_cast<std::size_t>(preview.width) * static_cast<std::size_t>(preview.height);
  for (std::size_t i = 0; i < count; ++i) preview.pixels[i] = qFromLittleEndian(preview.pixels[i]) | 0xFF000000u;
  QImage image(reinterpret_cast<uchar*>(preview.pixels), preview.width, preview.height, preview.width * 4,
               QImage::Format_RGB32, &std::free, preview.pixels);
  if (!image.isNull()) preview.pixels = nullptr;  // the picture frees the block now
  return image;
}

// The document's preview, or a null picture when it has no usable one or one
// over the allocation limit (its stated size then in *refused).
QImage DecodeDocument(QIODevice& device, QSize* refused) {
  ifzvk::PreviewRequest request;
  request.maxPreviewBytes = AllocationLimitBytes();
  CDeviceSource source(device);
  CImage32 preview;
  ifzvk::StatedSize stated;
  switch (ifzvk::ReadDocumentPreview(source, preview, request, &stated)) {
    case ifzvk::PreviewProblem::None:
      return TakeAsQImage(preview);
    case ifzvk::PreviewProblem::OverHostLimit:
      *refused = QSize(stated.width, stated.height);
      return QImage();
    default:
      return QImage();
  }
}

}  // namespace

bool CZvkImageHandler::CanRead(QIODevice* device) {
  if (device == nullptr || !device->isReadable()) return false;
  // A sequential device may give fewer bytes at a time than the magic has (a
  // pipe, a slow reply): it is peeked at again until all of them are there
  // or no more come. Peeked bytes stay for the reading.
  constexpr int kMagicBytes = sizeof ifzvk::kDocumentMagic;
  QByteArray head;
  for (qint64 had = -1; head.size() > had && head.size() < kMagicBytes;) {
    had = head.size();
    head = device->peek(kMagicBytes);
  }
  return head.size() == kMagicBytes && ifzvk::HasDocumentMagic(reinterpret_cast<const unsigned char*>(head.constData()));
}

bool CZvkImageHandler::canRead() const {
  if (!CanRead(device())) return false;
  setFormat(kFormatName);  // tells the reader which format answered, as Qt's own handlers do
  return true;
}

bool CZvkImageHandler::Decode() const {
  if (decoding_ != Decoding::NotYet) return decoding_ == Decoding::Done;
  decoding_ = Decoding::Failed;
  if (device() == nullptr) return false;
  preview_ = DecodeDocument(*device(), &refusedSize_);
  if (!preview_.isNull()) decoding_ = Decoding::Done;
  return decoding_ == Decoding::Done;
}

bool CZvkImageHandler::read(QImage* image) {
  if (image == nullptr || !Decode()) return false;
  *image = preview_;
  return true;
}

bool CZvkImageHandler::supportsOption(ImageOption option) const {
  return option == Size || option == ImageFormat;
}

QVariant CZvkImageHandler::option(ImageOption option) const {
  if (!supportsOption(option)) return QVariant();
  // A preview over the allocation limit still tells its size, as Qt's own
  // formats do, so that the application can see what it refused.
  if (!Decode()) return option == Size && refusedSize_.isValid() ? QVariant(refusedSize_) : QVariant();
  if (option == Size) return preview_.size();
  return static_cast<int>(preview_.format());
}

QImageIOPlugin::Capabilities CZvkImagePlugin::capabilities(QIODevice* device, const QByteArray& format) const {
  if (format == kFormatName) return CanRead;
  return format.isEmpty() && CZvkImageHandler::CanRead(device) ? CanRead : Capabilities();
}

QImageIOHandler* CZvkImagePlugin::create(QIODevice* device, const QByteArray& format) const {
  auto* handler = new CZvkImageHandler;
  handler->setDevice(device);
  handler->setFormat(format.isEmpty() ? kFormatName : format);
  return handler;
}

}  // namespace qoru
