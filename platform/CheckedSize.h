// Checked multiplication for sizes a document states: a picture's width x
// height x 4 is formed here, never with a bare *, so that a product that does
// not fit is refused instead of wrapping to a small size.
#pragma once

#include <limits>

namespace ifzvk {

// True when a x b does not fit in T, with *result then unspecified; false
// with the exact product in *result otherwise.
template <typename T>
constexpr bool MulOverflows(T a, T b, T* result) {
  static_assert(std::numeric_limits<T>::is_integer && !std::numeric_limits<T>::is_signed, "unsigned sizes only");
  if (a != 0 && b > std::numeric_limits<T>::max() / a) return true;
  *result = static_cast<T>(a * b);
  return false;
}

// True when a x b x c does not fit in T (a picture's width x height x bytes
// per pixel); false with the exact product in *result otherwise.
template <typename T>
constexpr bool MulOverflows(T a, T b, T c, T* result) {
  T ab = 0;
  return MulOverflows<T>(a, b, &ab) || MulOverflows<T>(ab, c, result);
}

}  // namespace ifzvk
