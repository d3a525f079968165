/*
 * Checks that Reraise throws an Error with the new source in front of the old one and the other
 * fields unchanged, and that RaiseRuntimeError supplies a description for known numbers.
 */
#include "platform/error.h"

#include <gtest/gtest.h>

namespace tallo {
namespace {

TEST(ErrorTest, ReraisePutsMethodSourceBeforeThePreviousOne) {
  Error inner(errors::kRowNotFound, "PlovaGL.CommandBuilder.ExecUpdateObject", "row", "help.chm", 7);
  try {
    Reraise(inner, "TALLO_BANK.Update.BatchDelete ");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), errors::kRowNotFound);
    // The blank at the end of the method source is kept before the line break.
    EXPECT_EQ(e.source(), "TALLO_BANK.Update.BatchDelete \r\nPlovaGL.CommandBuilder.ExecUpdateObject");
    EXPECT_EQ(e.description(), "row");
    EXPECT_EQ(e.help_file(), "help.chm");
    EXPECT_EQ(e.help_context(), 7);
  }
}

TEST(ErrorTest, RuntimeErrorsCarryStandardDescriptions) {
  for (int32_t n : {5, 6, 13, 91, 94, 457}) {
    try {
      RaiseRuntimeError(n);
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), n);
      EXPECT_FALSE(e.description().empty()) << n;
    }
  }
}

}  // namespace
}  // namespace tallo
