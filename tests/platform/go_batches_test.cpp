#include "platform/go_batches.h"

#include <gtest/gtest.h>

namespace tallo {
namespace {

struct Case {
  const char* script;
  std::vector<std::pair<int, std::string>> batches;  // first line, text
};

TEST(GoBatchesTest, SplitsAtLinesHoldingOnlyGo) {
  const Case cases[] = {
      {"select 1", {{1, "select 1"}}},
      {"select 1\nGO\nselect 2\n", {{1, "select 1\n"}, {3, "select 2\n"}}},
      {"select 1\r\n  go  \r\nselect 2", {{1, "select 1\r\n"}, {3, "select 2"}}},
      // GO inside a line, or followed by other text, is not a separator.
      {"select 'GO'\nGOTO x\n", {{1, "select 'GO'\nGOTO x\n"}}},
      // Empty batches between separators are dropped.
      {"GO\n\nGo\nselect 3\ngO", {{4, "select 3\n"}}},
      {"", {}},
  };
  for (const auto& c : cases) {
    auto got = SplitGoBatches(c.script);
    ASSERT_EQ(got.size(), c.batches.size()) << c.script;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].first_line, c.batches[i].first) << c.script;
      EXPECT_EQ(got[i].text, c.batches[i].second) << c.script;
    }
  }
}

}  // namespace
}  // namespace tallo
