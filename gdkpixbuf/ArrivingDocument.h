// A document as gdk-pixbuf's loader meets it, in pieces that arrive in order
// or in a source it reads itself, and the preview it holds as a GdkPixbuf or
// a GError.
#pragma once

#include <cstddef>

#include <glib.h>

#include "document/Source.h"

typedef struct _GdkPixbuf GdkPixbuf;

namespace qoru {

// A document handed over piece by piece (the incremental load). Each piece
// goes through the preview's lookup as it arrives and the bytes the preview
// does not need are dropped at once: a load holds the XML section and the
// preview's record, whatever the document's size.
class CArrivingDocument {
 public:
  // Takes the next count bytes. False, with error set, once the bytes so far
  // cannot start a document: each byte of the magic is checked as it
  // arrives, so a foreign file is refused after its first bytes.
  bool Append(const unsigned char* bytes, std::size_t count, GError** error) noexcept;
  // The document has ended: its preview, as ReadDocumentPixbuf gives it.
  GdkPixbuf* End(GError** error) noexcept;

 private:
  CPreviewScan scan_;
};

// The preview of the document the source holds as a new RGB pixbuf, 8 bits
// per channel, no alpha; or null with error set (GDK_PIXBUF_ERROR:
// UNKNOWN_TYPE for something that is not a document, CORRUPT_IMAGE for a
// document without a usable preview, INSUFFICIENT_MEMORY, FAILED when the
// source could not be read).
GdkPixbuf* ReadDocumentPixbuf(CDocumentSource& source, GError** error) noexcept;

void SetOutOfMemory(GError** error);

}  // namespace qoru
