// A document in a Python binary file object, read where it lies through the
// document source (document/Source.h) while other Python threads run.
//
// The lookup runs with the GIL released, so the bytes reach it by the
// cheapest sound way the object allows:
//  - an io.BytesIO: in place, through a view of its buffer. While the view
//    is held the object refuses every write and resize, so the bytes stay as
//    they are without the GIL.
//  - an io.FileIO or io.BufferedReader over a regular file: with pread on a
//    duplicate of its descriptor, so that the file may even be closed by
//    another thread meanwhile; the object's position and buffer are left
//    alone.
//  - any other object: through its own seek() and read(), each call made
//    with the GIL taken back for just that call; forward-only, from where the
//    object stands, when its seekable() says False.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <exception>
#include <memory>

#include "document/Source.h"
#include "image/Image32.h"

namespace qoru {

class CDocumentFile {
 public:
  // file holds the document from `start` (an offset as its tell() gives it)
  // on. Made and destroyed with the GIL held.
  CDocumentFile(pybind11::object file, std::uint64_t start);
  ~CDocumentFile();
  CDocumentFile(const CDocumentFile&) = delete;
  CDocumentFile& operator=(const CDocumentFile&) = delete;

  // ReadDocumentPreview through the file, called with the GIL held, which
  // it releases while it runs; then, still without the GIL, finish (when
  // given) on the preview once there is one. When the file object itself
  // failed (PreviewProblem::ReadFailed), what it raised is raised again here.
  ifzvk::PreviewProblem ReadPreview(CImage32& image, const ifzvk::PreviewRequest& request,
                                    ifzvk::StatedSize* stated, void (*finish)(CImage32&) = nullptr);

 private:
  struct Route;  // how this file's bytes are reached, DocumentFile.cpp's own
  std::unique_ptr<Route> route_;
};

}  // namespace qoru
