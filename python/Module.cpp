// pillow_zvk._zvk: the preview lookup for the Pillow plug-in
// (pillow_zvk/__init__.py), over a binary file object (python/DocumentFile.h).
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "document/Preview.h"
#include "image/Image32.h"
#include "python/DocumentFile.h"

namespace py = pybind11;

// A pixel's bytes in memory are those of a little-endian 32-bit value, the
// order Pillow's RGB layout is made from.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the pixels are arranged for a little-endian machine");

namespace qoru {
namespace {

[[noreturn]] void RaiseProblem(ifzvk::PreviewProblem problem) {
  if (problem == ifzvk::PreviewProblem::OutOfMemory) throw std::bad_alloc();
  // Pillow takes a SyntaxError from a format's opener as "not this format"
  // and asks its other plug-ins.
  if (problem == ifzvk::PreviewProblem::NotADocument) {
    PyErr_SetString(PyExc_SyntaxError, ifzvk::DescribePreviewProblem(problem));
    throw py::error_already_set();
  }
  const std::string message =
      std::string("The zorvik document has no usable preview (") + ifzvk::DescribePreviewProblem(problem) + ")";
  PyErr_SetString(PyExc_OSError, message.c_str());
  throw py::error_already_set();
}

// The size of the picture the document states, as the lookup will give it:
// a strip (one side 0) is one pixel wide. Reads the header and the XML
// section only.
py::tuple ReadStatedSize(py::object file, std::uint64_t start) {
  CDocumentFile document(std::move(file), start);
  ifzvk::PreviewRequest request;
  request.statedSizeOnly = true;
  ifzvk::StatedSize stated;
  CImage32 unused;
  const ifzvk::PreviewProblem problem = document.ReadPreview(unused, request, &stated);
  if (problem != ifzvk::PreviewProblem::None) RaiseProblem(problem);
  return py::make_tuple(std::max(stated.width, 1), std::max(stated.height, 1));
}

// Pillow keeps an RGB pixel in four bytes, R, G, B and 255: the preview's
// pixels are put in that order in place, so that Pillow's image can be made
// over their block without a copy.
void ArrangeAsPillowRgb(CImage32& image) {
  const std::size_t count = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
  std::uint32_t* pixels = image.pixels;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t bgrx = pixels[i];
    pixels[i] = 0xFF000000u | (bgrx & 0xFFu) << 16 | (bgrx & 0xFF00u) | (bgrx >> 16 & 0xFFu);
  }
}

std::unique_ptr<CImage32> ReadPreview(py::object file, std::uint64_t start) {
  auto preview = std::make_unique<CImage32>();
  CDocumentFile document(std::move(file), start);
  const ifzvk::PreviewProblem problem = document.ReadPreview(*preview, {}, nullptr, &ArrangeAsPillowRgb);
  if (problem != ifzvk::PreviewProblem::None) RaiseProblem(problem);
  return preview;
}

}  // namespace
}  // namespace qoru

PYBIND11_MODULE(_zvk, module) {
  module.doc() = "The preview lookup of zorvik documents, for the Pillow plug-in pillow_zvk.";

  // The pixels are lent to Pillow as they are, without a copy.
  py::class_<qoru::CImage32>(module, "Preview", py::buffer_protocol(),
                             "A document's preview: width x height pixels of 4 bytes, R, G, B and 255\n"
                             "(Pillow's RGB layout), read-only through the buffer protocol.")
      .def_property_readonly("width", [](const qoru::CImage32& image) { return image.width; })
      .def_property_readonly("height", [](const qoru::CImage32& image) { return image.height; })
      .def_buffer([](qoru::CImage32& image) {
        const auto bytes = static_cast<py::ssize_t>(image.width) * image.height * 4;
        return py::buffer_info(image.pixels, 1, py::format_descriptor<unsigned char>::format(), 1, {bytes}, {1},
                               true);
      });

  module.def("read_stated_size", &qoru::ReadStatedSize, py::arg("file"), py::arg("start"),
             "(width, height) of the preview the document in the binary file object states from offset start on;\n"
             "reads the header and the XML section only. OSError with the reason when the description\n"
             "already shows that there is no usable preview, SyntaxError when it is no zorvik document.");
  module.def("read_preview", &qoru::ReadPreview, py::arg("file"), py::arg("start"),
             "The Preview of the document in the binary file object from offset start on, decoded with\n"
             "the GIL released; OSError with the reason when there is no usable preview.");
}
