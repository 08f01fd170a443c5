// Runs an action that must fail with an engine exception of the given native code (and,
// when given, exactly the given message); shared by the page cache tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "engine/types/ABSExcept.h"

template <class F>
void ExpectABSError(int32_t code, F&& action, const char* message = nullptr) {
  try {
    action();
    ADD_FAILURE() << "expected error " << code;
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError(), code) << e.Message();
    if (message) {
      EXPECT_EQ(e.Message(), message);
    }
  }
}
