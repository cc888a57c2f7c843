// KDE's thumbnail plug-in "zvkthumbnail": KIO's thumbnail worker asks it for
// a zorvik document's picture, and Dolphin and the other KDE programs show
// the document's preview, fitted to the size asked for.
#pragma once

#include <KIO/ThumbnailCreator>

#include <QVariantList>

namespace qoru {

class CZvkThumbnailCreator : public KIO::ThumbnailCreator {
  Q_OBJECT

 public:
  CZvkThumbnailCreator(QObject* parent, const QVariantList& args);

  // The preview fitted within the size asked for (keeping its aspect ratio,
  // never enlarged), or a failure: KIO then shows the file type's icon. A
  // document without a usable preview fails too, since KIO would otherwise
  // keep a stand-in picture in its cache as the document's thumbnail.
  KIO::ThumbnailResult create(const KIO::ThumbnailRequest& request) override;
};

}  // namespace qoru
