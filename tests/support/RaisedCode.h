// Test helper: the native error code an engine call raises, so that tables of failing
// cases can compare codes without a try block each.
#pragma once

#include <cstdint>

#include "engine/types/ABSExcept.h"

// The NativeError of the EABSException that f() raises, or 0 when it raises none.
template <class F>
int32_t CodeOf(F&& f) {
  try {
    f();
  } catch (const EABSException& e) {
    return e.NativeError();
  }
  return 0;
}
