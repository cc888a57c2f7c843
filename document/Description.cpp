#include "document/Description.h"

#include <tinyxml.h>

#include <boost/lexical_cast.hpp>
#include <cstring>

#include "document/Limits.h"
#include "document/PackerDecode.h"
#include "document/XmlGuard.h"
#include "platform/CheckedSize.h"

namespace ifzvk {
namespace {

// The bytes a width x height preview takes from its record, in *bytes. A
// side of 0 makes a black strip along the other side, which takes none, up
// to its length limit. False for a negative side, a longer strip, or a count
// beyond 32 bits (no record holds more).
bool PreviewBytes(int width, int height, std::uint32_t* bytes) {
  if (width < 0 || height < 0) return false;
  if (width == 0 || height == 0) {
    *bytes = 0;
    return static_cast<std::uint32_t>(width > height ? width : height) <= limits::kMaxStripLength;
  }
  return !MulOverflows<std::uint32_t>(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), 4u, bytes);
}

// The attribute's value, or an empty text when the element has none.
std::string AttributeText(const TiXmlElement& element, const char* name) {
  const char* value = element.Attribute(name);
  return value != nullptr ? std::string(value) : std::string();
}

// An empty text is 0; anything else must be an optional sign and decimal
// digits within the int range, or boost::bad_lexical_cast is thrown.
int TextToInt(const std::string& text) {
  if (text.empty()) return 0;
  return boost::lexical_cast<int>(text);
}

// TinyXML's LoadFile(FILE*) without the file: an empty section is an error,
// the text ends at its first NUL byte, CR LF and lone CR become LF, and the
// result is parsed with the encoding detected from the text.
bool ParseLikeLoadFile(const unsigned char* xml, std::size_t size, TiXmlDocument& tree) {
  if (size == 0) return false;
  const char* text = reinterpret_cast<const char*>(xml);
  const char* end = text + size;
  const char* nul = static_cast<const char*>(std::memchr(text, '\0', size));
  if (nul != nullptr) end = nul;
  std::string normalised;
  normalised.reserve(static_cast<std::size_t>(end - text) + 4);
  for (const char* at = text; at < end; ++at) {
    if (*at != '\r') {
      normalised += *at;
      continue;
    }
    normalised += '\n';
    if (at + 1 < end && at[1] == '\n') ++at;
  }
  // TinyXML steps over a whole UTF-8 sequence at once; should a lead byte
  // come just before the end of the text, spare NULs keep its steps inside
  // the string, as the rest of the file's block does for LoadFile.
  normalised.append(4, '\0');
  tree.Parse(normalised.c_str(), nullptr, TIXML_ENCODING_UNKNOWN);
  return !tree.Error();
}

}  // namespace

PreviewProblem ParseXml(const unsigned char* xml, std::size_t size, TiXmlDocument& tree) {
  const PreviewProblem checked = CheckXml(xml, size);
  if (checked != PreviewProblem::None) return checked;
  return ParseLikeLoadFile(xml, size, tree) ? PreviewProblem::None : PreviewProblem::XmlNotLoaded;
}

PreviewProblem CheckXml(const unsigned char* xml, std::size_t size) {
  switch (ScanXml(xml, size)) {
    case XmlVerdict::Loadable: return PreviewProblem::None;
    case XmlVerdict::Malformed: return PreviewProblem::XmlNotLoaded;
    default: return PreviewProblem::XmlRejected;
  }
}

// Finds Zorvik, then its first direct child Thumb, and reads the preview's
// size and record name.
PreviewProblem ReadThumb(const TiXmlDocument& tree, StatedPreview& stated) {
  const TiXmlElement* root = tree.FirstChildElement("Zorvik");
  if (root == nullptr) return PreviewProblem::NoPreviewElement;
  const TiXmlElement* thumb = root->FirstChildElement("Thumb");
  if (thumb == nullptr) return PreviewProblem::NoPreviewElement;

  const std::string widthText = AttributeText(*thumb, "width");
  const std::string heightText = AttributeText(*thumb, "height");
  stated.bin = AttributeText(*thumb, "bin");
  try {
    stated.width = TextToInt(widthText);
    stated.height = TextToInt(heightText);
  } catch (const boost::bad_lexical_cast&) {
    return PreviewProblem::BadPreviewSize;
  }
  return PreviewBytes(stated.width, stated.height, &stated.bytes) ? PreviewProblem::None
                                                                   : PreviewProblem::BadPreviewSize;
}

PreviewProblem ProblemOfDecodeStatus(qoru::DecodeStatus status) {
  switch (status) {
    case qoru::DecodeStatus::Decoded: return PreviewProblem::None;
    case qoru::DecodeStatus::Missing: return PreviewProblem::RecordMissing;
    case qoru::DecodeStatus::NoMemory: return PreviewProblem::OutOfMemory;
    case qoru::DecodeStatus::Broken: break;
  }
  return PreviewProblem::RecordBroken;
}

PreviewProblem ReadDescription(const unsigned char* xml, std::size_t size, StatedPreview& stated) {
  TiXmlDocument tree;
  const PreviewProblem parsed = ParseXml(xml, size, tree);
  return parsed != PreviewProblem::None ? parsed : ReadThumb(tree, stated);
}

}  // namespace ifzvk
