// What one picture request may cost, whatever a document claims. A block is
// sized by bytes the document has shown (its own length, or output a stream
// has really produced), never by a size it merely declares, and every size
// taken from a document goes through checked arithmetic before it sizes a
// block or a copy.
//
// Together these keep a request on a document of N bytes, whose preview
// takes P bytes, within about 2 x N + 3 x P + 1 MiB, plus what TinyXML makes
// of the XML section: at most 4 x kMaxXmlBytes + 256 bytes x kMaxXmlNodes,
// 32 MiB.
#pragma once

#include <cstdint>

namespace ifzvk::limits {

// Maximum bytes of one document, from its magic to its end. Every size inside
// a document has 32 bits, and the module reads a file with one ReadFile call,
// whose count has 32 bits too; the Explorer thumbnail handler refuses a stream
// that reports more. The gdk-pixbuf, Qt and KDE plug-ins keep no such limit:
// they never read past the bin section, so a larger file costs them nothing.
constexpr std::uint64_t kMaxDocumentBytes = 0xFFFFFFFFu;

// Maximum length of a strip, a preview with one side 0 and the other positive,
// shown as a black line one pixel wide. No record data back its pixels, so
// this alone bounds them: 65535 is the longest side that formats with 16-bit
// sizes can state, and caps a strip at 256 KiB in the image and as much in
// the host's bitmap. A longer strip is no usable preview.
constexpr std::uint32_t kMaxStripLength = 65535;

// Size of the scratch block that takes a compressed record's output beyond the
// preview's bytes: the stream must still reach its end and its checksum, but
// its tail is dropped and needs no room of its own.
constexpr std::uint32_t kInflateScratchBytes = 64 * 1024;

// First size of the block for a compressed record's output. The block doubles
// as the stream fills it, up to the bytes wanted, so a stream that stops early
// has cost at most three times what it produced, and a damaged stream costs
// nothing for the size it states.
constexpr std::uint32_t kInflateFirstBlockBytes = 64 * 1024;

// ---- The XML section: what TinyXML may be handed (checked by ScanXml) ----

// Maximum bytes of the XML section. TinyXML holds the whole section while it
// parses and builds each text, comment, CDATA section and attribute value by
// appending to a string whose storage doubles as it grows, so a section costs
// up to four times its bytes, whatever it holds. A description takes some
// hundred bytes to a few kilobytes, and binary data belong in records; the
// limit leaves a thousandfold margin above that.
constexpr std::uint32_t kMaxXmlBytes = 4 * 1024 * 1024;

// Maximum depth of element nesting. TinyXML parses and destroys its tree
// recursively, one set of stack frames per level; 256, libxml2's default,
// keeps that to a fraction of any thread's stack.
constexpr int kMaxXmlDepth = 256;

// Maximum attributes of one element. TinyXML compares each new attribute with
// every earlier one of its element, so n attributes take n^2/2 comparisons.
// Real descriptions carry a few dozen at most.
constexpr int kMaxXmlAttributesPerElement = 256;

// Maximum nodes and attributes of the section, counted together. TinyXML
// spends up to 256 bytes on each, however few bytes of XML it takes ("<>" is
// a node), so this bounds a tree dense in nodes, at 16 MiB. A description
// holds tens to a few thousand.
constexpr long kMaxXmlNodes = 65536;

}  // namespace ifzvk::limits
