#include "document/Preview.h"

#include <tinyxml.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "document/Container.h"
#include "document/Description.h"
#include "document/FileSeek.h"
#include "document/Limits.h"
#include "document/PackerDecode.h"
#include "platform/ClassicCharacters.h"
#include "platform/Win32.h"

namespace ifzvk {
namespace {

// Deletes the temporary file when it goes out of scope, if the writer made
// it. Declared after the writer, the decoder and the XML tree, it runs before
// they are destroyed, whichever way the extraction ends.
struct TemporaryFileRemover {
  qoru::CFileSeek& writer;
  ~TemporaryFileRemover() { writer.Discard(); }
};

bool IsDocument(const unsigned char* data, std::size_t length) {
  return data != nullptr && length >= kDocumentHeaderSize && HasDocumentMagic(data);
}

// Decodes the preview's bytes from its record, and only once they are all
// there gives them to the image as its buffer: the sizes that the XML states
// allocate nothing until the record's own data have shown them. A strip (a
// side of 0) takes no bytes and gets a buffer of its own.
PreviewProblem ReadPreview(const TiXmlDocument& tree, const qoru::CPackerDecode& decoder, qoru::CImage32& image) {
  StatedPreview stated;
  const PreviewProblem problem = ReadThumb(tree, stated);
  if (problem != PreviewProblem::None) return problem;
  void* block = nullptr;
  qoru::DecodeStatus status = qoru::DecodeStatus::Missing;
  if (!decoder.DecodeFirst(stated.bin.c_str(), stated.bytes, nullptr, &block, &status)) return ProblemOfDecodeStatus(status);
  if (stated.bytes == 0)
    return image.Resize(stated.width, stated.height) ? PreviewProblem::None : PreviewProblem::OutOfMemory;
  // The block holds exactly width x height pixels, rows from the top.
  image.AdoptPixels(stated.width, stated.height, static_cast<std::uint32_t*>(block));
  return PreviewProblem::None;
}

PreviewProblem ExtractThroughMemory(const DocumentSections& sections, qoru::CImage32& image) {
  qoru::CPackerDecode decoder;
  if (!decoder.OpenMemory(sections.bin, sections.binSize)) return PreviewProblem::OutOfMemory;
  TiXmlDocument tree;
  const PreviewProblem xml = ParseXml(sections.xml, static_cast<std::size_t>(sections.xmlSize), tree);
  return xml != PreviewProblem::None ? xml : ReadPreview(tree, decoder, image);
}

// The XML section in the temporary file, written whole and flushed to the
// disk's buffers.
bool WriteTemporaryFile(qoru::CFileSeek& writer, const DocumentSections& sections) {
  return writer.Open(kTemporaryXmlFile) && writer.Write(sections.xml, sections.xmlSize) && writer.Flush();
}

// Where the current directory cannot take the whole file (read-only, full,
// the name held by something else, another request's file), the section is
// read from memory instead, which gives the same answer for every document.
PreviewProblem ExtractThroughFile(const DocumentSections& sections, qoru::CImage32& image) {
  qoru::CFileSeek writer;
  if (!WriteTemporaryFile(writer, sections)) {
    writer.Discard();
    return ExtractThroughMemory(sections, image);
  }
  qoru::CPackerDecode decoder;
  TiXmlDocument tree;
  TemporaryFileRemover remover{writer};

  // The decoder takes its copy of the bin section before the XML is looked at.
  if (!decoder.OpenMemory(sections.bin, sections.binSize)) return PreviewProblem::OutOfMemory;
  const PreviewProblem xml = CheckXml(sections.xml, static_cast<std::size_t>(sections.xmlSize));
  if (xml != PreviewProblem::None) return xml;
  // Read back through the stream that wrote it, so it is the very bytes
  // written: TinyXML seeks to the end to measure the file and rewinds, as it
  // does for a file it opens by name.
  if (!tree.LoadFile(writer.file, TIXML_ENCODING_UNKNOWN)) return PreviewProblem::XmlNotLoaded;
  return ReadPreview(tree, decoder, image);
}

// Runs work on the document's sections, with the "C" character classes for
// TinyXML whatever the host's locale (platform/ClassicCharacters.h). Memory
// exhausted in the texts, the XML tree or the decoder gives OutOfMemory; the
// work's locals, a temporary file's remover among them, have done their
// clean-up by then.
template <typename Work>
PreviewProblem WithSections(const unsigned char* document, std::size_t length, Work&& work) noexcept {
  DocumentSections sections{};
  if (!LocateSections(document, length, sections)) return PreviewProblem::BadLayout;
  const sys::CClassicCharacters classic;
  try {
    return work(sections);
  } catch (...) {
    return PreviewProblem::OutOfMemory;
  }
}

}  // namespace

const char* DescribePreviewProblem(PreviewProblem problem) {
  switch (problem) {
    case PreviewProblem::None: return "the preview is usable";
    case PreviewProblem::NotADocument: return "not a zorvik document";
    case PreviewProblem::BadLayout: return "the document's section sizes do not fit the file";
    case PreviewProblem::XmlRejected: return "the XML description is too large, nested too deeply or has too many parts";
    case PreviewProblem::XmlNotLoaded: return "the XML description is not well-formed";
    case PreviewProblem::NoPreviewElement: return "the description names no preview";
    case PreviewProblem::BadPreviewSize: return "the preview's size is not valid";
    case PreviewProblem::RecordMissing: return "the preview's record is missing";
    case PreviewProblem::RecordBroken: return "the preview's record is damaged";
    case PreviewProblem::OutOfMemory: return "out of memory";
    case PreviewProblem::ReadFailed: return "the document could not be read";
    case PreviewProblem::OverHostLimit: return "the preview is larger than this program allows";
  }
  return "unknown problem";
}

PreviewProblem ExtractThumbnail(const unsigned char* document, std::size_t length, qoru::CImage32& image,
                                XmlRoute route) noexcept {
  return WithSections(document, length, [&](const DocumentSections& sections) {
    return route == XmlRoute::Memory ? ExtractThroughMemory(sections, image) : ExtractThroughFile(sections, image);
  });
}

PreviewProblem ReadDocumentPreview(const unsigned char* data, std::size_t length, qoru::CImage32& image) noexcept {
  if (!IsDocument(data, length)) return PreviewProblem::NotADocument;
  return ExtractThumbnail(data, length, image, XmlRoute::Memory);
}

}  // namespace ifzvk
