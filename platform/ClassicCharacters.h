// TinyXML tells white space, letters and case apart with the C runtime's
// isspace, isalpha, isalnum and tolower, which answer by the locale the host
// process set: after setlocale(LC_ALL, "") a byte such as 0xA0 may be white
// space, and 'I' may lower to a dotless i. The XML scan in front of TinyXML
// reads with the "C" classes; were TinyXML to read another structure from
// the same bytes, the scan's limits would not hold for what it builds.
//
// Natively a CClassicCharacters puts the calling thread under the "C" locale
// while it lives and gives the thread its own locale back; other threads of
// the host are untouched. The Windows builds share the host's msvcrt.dll,
// whose locale is the whole process's, so there TinyXML is compiled with "C"
// classes of its own (cmake/TinyXmlClassic.h) and this switches nothing.
#pragma once

namespace ifzvk::sys {

class CClassicCharacters {
 public:
  CClassicCharacters();
  ~CClassicCharacters();
  CClassicCharacters(const CClassicCharacters&) = delete;
  CClassicCharacters& operator=(const CClassicCharacters&) = delete;

 private:
  void* classic_ = nullptr;   // the "C" locale made for this thread
  void* previous_ = nullptr;  // the thread's own, given back at the end
};

}  // namespace ifzvk::sys
