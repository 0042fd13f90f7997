// Faults made on purpose, for the tests of the fault handlers on either host.
#pragma once

#include "platform/compiler.h"

namespace made_faults {

inline volatile int g_zero = 0;
inline volatile int g_seven = 7;
inline volatile bool g_stop = false;

// Recurses until the stack runs out.
DISKLIST_NOINLINE inline int Recurse(int depth) {
  volatile char pad[4096];
  pad[0] = char(depth);
  if (g_stop) return 0;
  return Recurse(depth + 1) + pad[0];
}

// The undefined-behaviour checks of a sanitizer build must let the
// processor take these.
__attribute__((noinline, no_sanitize("undefined"))) inline void StoreToNull() {
  volatile int* volatile nowhere = nullptr;  // not known to be null, so the store stays
  *nowhere = 1;
}
__attribute__((noinline, no_sanitize("undefined"))) inline int DivideByZero() { return g_seven / g_zero; }

}  // namespace made_faults
