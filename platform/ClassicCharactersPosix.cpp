// The "C" character classes for one thread, natively (see ClassicCharacters.h).
#include "platform/ClassicCharacters.h"

#include <locale.h>

namespace ifzvk::sys {

// Should the "C" locale not be had (it needs no memory in glibc), the thread
// keeps its own; nothing else is possible without touching other threads.
CClassicCharacters::CClassicCharacters() {
  const locale_t classic = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  if (classic == static_cast<locale_t>(nullptr)) return;
  classic_ = classic;
  previous_ = ::uselocale(classic);
}

CClassicCharacters::~CClassicCharacters() {
  if (classic_ == nullptr) return;
  ::uselocale(static_cast<locale_t>(previous_));
  ::freelocale(static_cast<locale_t>(classic_));
}

}  // namespace ifzvk::sys
