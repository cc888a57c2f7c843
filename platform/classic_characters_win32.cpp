// On Windows TinyXML is compiled with the "C" classes of its own
// (cmake/TinyXmlClassic.h): nothing to switch (see classic_characters.h).
#include "platform/classic_characters.h"

namespace ifzvk::sys {

ClassicCharacters::ClassicCharacters() = default;
ClassicCharacters::~ClassicCharacters() = default;

}  // namespace ifzvk::sys
