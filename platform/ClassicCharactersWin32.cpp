// On Windows TinyXML is compiled with the "C" classes of its own
// (cmake/TinyXmlClassic.h): nothing to switch (see ClassicCharacters.h).
#include "platform/ClassicCharacters.h"

namespace ifzvk::sys {

CClassicCharacters::CClassicCharacters() = default;
CClassicCharacters::~CClassicCharacters() = default;

}  // namespace ifzvk::sys
