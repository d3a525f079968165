// Checks the message catalogues in resources/: one UTF-8 JSON object per language, keyed by the
// simplified-Chinese message texts that the component looks up, each value the translation. A fault in
// these files never raises anywhere: the lookup quietly falls back to the Chinese text, or fills a
// placeholder with nothing. So every such fault has to be caught here.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace tallo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct Catalogue {
  std::string language;  // the file name without ".json"
  std::string parse_error;
  std::vector<std::string> duplicate_keys;
  std::vector<std::string> non_text_values;
  std::map<std::string, std::string> messages;
};

Catalogue LoadCatalogue(const fs::path& path) {
  Catalogue catalogue;
  catalogue.language = path.stem().string();
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();

  // A repeated key is legal JSON and the parser keeps the last one, so a translation edited in one place
  // would silently be overridden by a stale copy further down: the keys are collected as they are read.
  std::set<std::string> seen;
  json::parser_callback_t on_event = [&](int depth, json::parse_event_t event, json& parsed) {
    if (depth == 1 && event == json::parse_event_t::key) {
      std::string key = parsed.get<std::string>();
      if (!seen.insert(key).second) catalogue.duplicate_keys.push_back(key);
    }
    return true;
  };
  json root;
  try {
    root = json::parse(text.str(), on_event);
  } catch (const json::exception& e) {
    catalogue.parse_error = e.what();
    return catalogue;
  }
  if (!root.is_object()) {
    catalogue.parse_error = "the top level is not an object";
    return catalogue;
  }
  for (const auto& [key, value] : root.items()) {
    if (value.is_string()) {
      catalogue.messages[key] = value.get<std::string>();
    } else {
      catalogue.non_text_values.push_back(key);
    }
  }
  return catalogue;
}

// The %n placeholders of a text, as the formatter reads them: a percent sign and the digits after it.
std::multiset<std::string> Placeholders(const std::string& text) {
  std::multiset<std::string> found;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    size_t end = i + 1;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    if (end > i + 1) found.insert(text.substr(i, end - i));
    i = end - 1;
  }
  return found;
}

std::vector<char32_t> CodePoints(const std::string& text) {
  std::vector<char32_t> points;
  for (size_t i = 0; i < text.size();) {
    auto byte = static_cast<unsigned char>(text[i]);
    int length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    char32_t point = length == 1 ? byte : byte & (0x3F >> (length - 1));
    for (int k = 1; k < length && i + k < text.size(); ++k) {
      point = (point << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    points.push_back(point);
    i += length;
  }
  return points;
}

// Blanks that an editor can leave at the ends of a text, the ideographic space of Chinese input included.
bool IsBlank(char32_t c) { return c == U' ' || c == U'\t' || c == U'\r' || c == U'\n' || c == U'\u3000'; }

bool HasBlankAtAnEnd(const std::string& text) {
  std::vector<char32_t> points = CodePoints(text);
  return !points.empty() && (IsBlank(points.front()) || IsBlank(points.back()));
}

// Han characters and the full-width forms of Chinese punctuation.
bool IsChinese(char32_t c) {
  return (c >= 0x3000 && c <= 0x303F) || (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFF00 && c <= 0xFFEF);
}

class MessageCatalogueTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    catalogues_ = new std::vector<Catalogue>;
    for (const auto& entry : fs::directory_iterator(fs::path(TALLO_SOURCE_DIR) / "resources")) {
      if (entry.path().extension() == ".json") catalogues_->push_back(LoadCatalogue(entry.path()));
    }
    std::sort(catalogues_->begin(), catalogues_->end(),
              [](const Catalogue& a, const Catalogue& b) { return a.language < b.language; });
  }
  static void TearDownTestSuite() {
    delete catalogues_;
    catalogues_ = nullptr;
  }

  static const Catalogue* Find(const std::string& language) {
    for (const Catalogue& c : *catalogues_) {
      if (c.language == language) return &c;
    }
    return nullptr;
  }

  static std::vector<Catalogue>* catalogues_;
};

std::vector<Catalogue>* MessageCatalogueTest::catalogues_ = nullptr;

TEST_F(MessageCatalogueTest, EveryCatalogueIsAnObjectOfTextsWithUniqueKeys) {
  ASSERT_NE(Find("en"), nullptr) << "resources/en.json is missing";
  ASSERT_NE(Find("cht"), nullptr) << "resources/cht.json is missing";
  for (const Catalogue& c : *catalogues_) {
    SCOPED_TRACE(c.language);
    EXPECT_EQ(c.parse_error, "");
    EXPECT_TRUE(c.duplicate_keys.empty()) << "repeated key: " << c.duplicate_keys.front();
    EXPECT_TRUE(c.non_text_values.empty()) << "value that is not a text under: " << c.non_text_values.front();
    EXPECT_FALSE(c.messages.empty());
  }
}

TEST_F(MessageCatalogueTest, EveryCatalogueHasTheSameKeys) {
  std::set<std::string> all_keys;
  for (const Catalogue& c : *catalogues_) {
    for (const auto& [key, value] : c.messages) all_keys.insert(key);
  }
  for (const Catalogue& c : *catalogues_) {
    for (const std::string& key : all_keys) {
      EXPECT_TRUE(c.messages.count(key)) << c.language << " lacks \"" << key << "\"";
    }
  }
}

TEST_F(MessageCatalogueTest, TranslationsAreNotEmptyAndKeepTheirPlaceholders) {
  for (const Catalogue& c : *catalogues_) {
    for (const auto& [key, value] : c.messages) {
      SCOPED_TRACE(c.language + ": \"" + key + "\"");
      EXPECT_FALSE(value.empty());
      // A placeholder lost from the translation drops an order id or account number from the message; an
      // added one shows a bare "%3" to the user, since the callers pass only the arguments of the key.
      EXPECT_EQ(Placeholders(value), Placeholders(key)) << "translation: \"" << value << "\"";
    }
  }
}

TEST_F(MessageCatalogueTest, KeysAndTranslationsHaveNoBlanksAtTheirEnds) {
  // The lookup trims the message before it asks for the key, so a key with a blank at an end is never
  // found; it puts the message's own blanks back around the translation, so a translation's blanks
  // would be doubled.
  for (const Catalogue& c : *catalogues_) {
    for (const auto& [key, value] : c.messages) {
      EXPECT_FALSE(HasBlankAtAnEnd(key)) << c.language << " key \"" << key << "\"";
      EXPECT_FALSE(HasBlankAtAnEnd(value)) << c.language << " value \"" << value << "\"";
    }
  }
}

TEST_F(MessageCatalogueTest, EnglishTranslationsHoldNoChineseText) {
  const Catalogue* en = Find("en");
  ASSERT_NE(en, nullptr);
  for (const auto& [key, value] : en->messages) {
    std::vector<char32_t> points = CodePoints(value);
    EXPECT_TRUE(std::none_of(points.begin(), points.end(), IsChinese))
        << "\"" << key << "\" is translated as \"" << value << "\"";
  }
}

TEST_F(MessageCatalogueTest, EveryMessageTheComponentLooksUpIsTranslated) {
  // The texts exactly as the component passes them, punctuation width included: a key that differs by
  // one character is simply never found.
  const char* const kMessages[] = {
      // the command builder's row-not-found and key-used descriptions
      "表：",
      "，ID：",
      // payment creation and editing
      "银行票据号不允许重复！FPackageID = %1",
      "银行付款单 %1 已存在，不能重复生成！",
      "付款单已经提交银行，不能修改！",
      // payment check, its log entry and batch results, and cancellation
      "没有选择系统参数：银企互联－银行付款单需要审核，单据不需要审核。",
      "单据%1不存在或已被删除！",
      "付款单%1未审核，不能进行反审核！",
      "付款单%1已提交银行，不能进行反审核！",
      "只有原审核人才能对付款单%1进行反审核操作！",
      "付款单%1已审核，不能再次审核！",
      "付款单%1的审核人与业务系统提交人不能为同一人！",
      "付款单审核:",
      "付款单%1反审核成功!",
      "付款单%1审核成功!",
      "审核状态%1无效：只能为1（审核）或0（反审核）！",
      "银行付款单%1不存在！",
      "银行付款单%1已经审核，不能撤销！",
      "银行付款单%1已经提交银行，不能撤销！",
      // the submission-state log entry
      "银行付款单：%1，提交银行状态：%2",
      // a state change without a state
      "提交银行状态不能为空！",
      // balance and notice intake
      "付款账号 %1 不存在！",
      "账号 %1 设置了只读属性，不能获取到账通知！",
      // the balance report's labels
      "小计",
      "合计",
  };
  for (const Catalogue& c : *catalogues_) {
    for (const char* message : kMessages) {
      EXPECT_TRUE(c.messages.count(message)) << c.language << " lacks \"" << message << "\"";
    }
  }
}

}  // namespace
}  // namespace tallo
