#include "python/DocumentFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "document/FileSource.h"

namespace py = pybind11;

namespace qoru {
namespace {

// A file object reached through its own methods. Every call into Python
// takes the GIL back for its duration; whatever the object raises is kept,
// to be raised again once the lookup has returned.
class CFileObjectSource final : public CDocumentSource {
 public:
  CFileObjectSource(py::object file, std::uint64_t start, bool seekable)
      : file_(std::move(file)), start_(start), seekable_(seekable) {}

  bool CanSeek() const override { return seekable_; }

  std::int64_t Read(std::uint64_t offset, unsigned char* destination, std::size_t count) override {
    py::gil_scoped_acquire gil;
    try {
      // Sought every time: between two reads other threads run, and one of
      // them may have moved the object.
      if (seekable_) file_.attr("seek")(start_ + offset);
      const py::object got = file_.attr("read")(count);
      Py_buffer bytes;
      if (PyObject_GetBuffer(got.ptr(), &bytes, PyBUF_SIMPLE) != 0) throw py::error_already_set();
      const std::size_t length = std::min(static_cast<std::size_t>(bytes.len), count);
      if (length > 0) std::memcpy(destination, bytes.buf, length);
      PyBuffer_Release(&bytes);
      return static_cast<std::int64_t>(length);
    } catch (...) {
      failure_ = std::current_exception();
      return -1;
    }
  }

  const std::exception_ptr& Failure() const { return failure_; }

 private:
  py::object file_;
  std::uint64_t start_;
  bool seekable_;
  std::exception_ptr failure_;
};

bool IsSeekable(const py::object& file) {
  // Pillow asks only for read(), seek() and tell(); an object without
  // seekable() is taken at its seek().
  if (!py::hasattr(file, "seekable")) return py::hasattr(file, "seek");
  return py::bool_(file.attr("seekable")());
}

// A duplicate of the descriptor of an unbuffered or read-buffered file
// object over a regular file, or -1 to read through the object. Exact types
// only: a subclass may read what its descriptor does not hold, and a
// BufferedReader may buffer something other than a file.
int DuplicateRegularFile(const py::object& file, const py::module_& io) {
  const py::handle fileIo = io.attr("FileIO");
  const py::handle type = py::type::handle_of(file);
  if (type.is(io.attr("BufferedReader"))) {
    if (!py::type::handle_of(file.attr("raw")).is(fileIo)) return -1;
  } else if (!type.is(fileIo)) {
    return -1;
  }
  const int descriptor = file.attr("fileno")().cast<int>();
  struct stat status {};
  if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) return -1;
  return ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
}

}  // namespace

struct CDocumentFile::Route {
  std::unique_ptr<CDocumentSource> source;
  py::object view;          // an io.BytesIO's buffer, held while it is read
  Py_buffer bytes{};        // the view's bytes, when view is set
  int descriptor = -1;      // owned
  CFileObjectSource* fileObject = nullptr;  // source, when it is one
};

CDocumentFile::CDocumentFile(py::object file, std::uint64_t start) : route_(new Route) {
  Route& route = *route_;
  const py::module_ io = py::module_::import("io");
  if (py::type::handle_of(file).is(io.attr("BytesIO"))) {
    route.view = file.attr("getbuffer")();
    if (PyObject_GetBuffer(route.view.ptr(), &route.bytes, PyBUF_SIMPLE) != 0) {
      route.view = py::object();
      throw py::error_already_set();
    }
    const auto length = static_cast<std::uint64_t>(route.bytes.len);
    const std::uint64_t skipped = std::min(start, length);
    route.source.reset(new CMemorySource(static_cast<const unsigned char*>(route.bytes.buf) + skipped,
                                         static_cast<std::size_t>(length - skipped)));
    return;
  }
  route.descriptor = DuplicateRegularFile(file, io);
  if (route.descriptor >= 0) {
    route.source.reset(new CFileSource(route.descriptor, start));
    return;
  }
  const bool seekable = IsSeekable(file);
  route.fileObject = new CFileObjectSource(std::move(file), start, seekable);
  route.source.reset(route.fileObject);
}

CDocumentFile::~CDocumentFile() {
  if (route_->view) PyBuffer_Release(&route_->bytes);
  if (route_->descriptor >= 0) ::close(route_->descriptor);
}

ifzvk::PreviewProblem CDocumentFile::ReadPreview(CImage32& image, const ifzvk::PreviewRequest& request,
                                                 ifzvk::StatedSize* stated, void (*finish)(CImage32&)) {
  ifzvk::PreviewProblem problem;
  {
    py::gil_scoped_release released;
    problem = ifzvk::ReadDocumentPreview(*route_->source, image, request, stated);
    if (problem == ifzvk::PreviewProblem::None && !request.statedSizeOnly && finish != nullptr) finish(image);
  }
  if (problem == ifzvk::PreviewProblem::ReadFailed && route_->fileObject != nullptr &&
      route_->fileObject->Failure())
    std::rethrow_exception(route_->fileObject->Failure());
  return problem;
}

}  // namespace qoru
