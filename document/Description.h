// What the two preview lookups (the whole block's and the source's) share:
// the record lookup's end as a PreviewProblem, and the description in a
// document's XML section as they read it: the section is checked against the limits of document/Limits.h before
// TinyXML sees it, parsed as TinyXML's LoadFile parses a file of its bytes,
// and the first Thumb directly inside Zorvik gives the preview's size and
// record name. Only the document layer's own sources include this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "document/Preview.h"

class TiXmlDocument;

namespace qoru {
enum class DecodeStatus;
}

namespace ifzvk {

// What Thumb states: the preview's size and the name of its record.
struct StatedPreview {
  int width = 0;
  int height = 0;
  std::uint32_t bytes = 0;  // what the record must yield for it
  std::string bin;
};

// The checks every route makes before TinyXML sees the XML section (size
// bytes at xml): None, or why TinyXML must not be handed it.
PreviewProblem CheckXml(const unsigned char* xml, std::size_t size);

// The XML section, checked, parsed from memory into tree.
PreviewProblem ParseXml(const unsigned char* xml, std::size_t size, TiXmlDocument& tree);

// Finds Zorvik, then its first direct child Thumb, and reads the preview's
// size and record name.
PreviewProblem ReadThumb(const TiXmlDocument& tree, StatedPreview& stated);

// ParseXml, then ReadThumb. Throws std::bad_alloc when memory runs out; the
// caller holds the "C" character classes (platform/ClassicCharacters.h).
PreviewProblem ReadDescription(const unsigned char* xml, std::size_t size, StatedPreview& stated);

// How a record lookup's end reads as a reason for no preview.
PreviewProblem ProblemOfDecodeStatus(qoru::DecodeStatus status);

}  // namespace ifzvk
