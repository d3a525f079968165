// CaptureError: the error a piece of test code raises, for tests that check its number, source and
// description. A test failure (and a blank error) when it raises none.
//
// Header only; no state.
#pragma once

#include <gtest/gtest.h>

#include <utility>

#include "platform/error.h"

namespace tallo::testing_support {

template <class F>
Error CaptureError(F&& f) {
  try {
    std::forward<F>(f)();
  } catch (const Error& e) {
    return e;
  }
  ADD_FAILURE() << "no error raised";
  return Error(0, "", "");
}

}  // namespace tallo::testing_support
