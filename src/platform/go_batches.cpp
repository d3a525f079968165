#include "platform/go_batches.h"

namespace tallo {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool IsGoLine(std::string_view line) {
  line = Trim(line);
  return line.size() == 2 && (line[0] == 'G' || line[0] == 'g') && (line[1] == 'O' || line[1] == 'o');
}

}  // namespace

std::vector<ScriptBatch> SplitGoBatches(std::string_view script) {
  std::vector<ScriptBatch> batches;
  ScriptBatch current;
  int line_number = 1;
  auto flush = [&](int next_line) {
    if (!Trim(current.text).empty()) {
      // Blank-only lines are not significant, but trailing newlines are kept as the author wrote them.
      bool only_space = true;
      for (char c : current.text) only_space = only_space && (IsBlank(c) || c == '\n');
      if (!only_space) batches.push_back(std::move(current));
    }
    current = ScriptBatch{};
    current.first_line = next_line;
  };
  size_t pos = 0;
  while (pos <= script.size()) {
    size_t end = script.find('\n', pos);
    bool last = end == std::string_view::npos;
    std::string_view line = script.substr(pos, last ? std::string_view::npos : end - pos);
    if (IsGoLine(line)) {
      flush(line_number + 1);
    } else {
      current.text.append(line);
      if (!last) current.text.push_back('\n');
    }
    if (last) break;
    pos = end + 1;
    ++line_number;
  }
  flush(line_number + 1);
  return batches;
}

}  // namespace tallo
