// Every text of the program's sources that holds more than ASCII says where it goes: SJIS("...")
// for a Shift-JIS channel (converted once), UTF8("...") for a text that stays UTF-8. A bare
// literal would reach the debug report, the windows or a box unconverted, or converted twice.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Token {
  enum Kind { kWord, kText, kOther } kind;
  std::string text;
  int line;
  bool beyondAscii = false;  // a string literal with a byte above 0x7F (also as an escape)
};

bool WordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// True when the body of a narrow literal (between its quotes, escapes unread) holds a byte
// above 0x7F, as it stands or as a \x or octal escape.
bool BeyondAscii(const std::string& body, bool raw) {
  for (size_t i = 0; i < body.size(); ++i) {
    const auto b = static_cast<unsigned char>(body[i]);
    if (b >= 0x80) return true;
    if (raw || b != '\\' || i + 1 >= body.size()) continue;
    const char e = body[++i];
    unsigned value = 0;
    if (e == 'x') {
      while (i + 1 < body.size() && std::isxdigit(static_cast<unsigned char>(body[i + 1])))
        value = value * 16 + unsigned(std::stoi(std::string(1, body[++i]), nullptr, 16));
      if (value >= 0x80) return true;
    } else if (e >= '0' && e <= '7') {
      value = unsigned(e - '0');
      for (int k = 0; k < 2 && i + 1 < body.size() && body[i + 1] >= '0' && body[i + 1] <= '7'; ++k)
        value = value * 8 + unsigned(body[++i] - '0');
      if (value >= 0x80) return true;
    }
  }
  return false;
}

// Splits C++ source into words, string literals and other characters; comments, character
// literals and the prefixes of wide and UTF-8 literals are read as such.
std::vector<Token> Tokens(const std::string& src) {
  std::vector<Token> out;
  int line = 1;
  size_t i = 0;
  auto count = [&](size_t from, size_t to) {
    for (size_t k = from; k < to && k < src.size(); ++k) line += src[k] == '\n';
  };
  while (i < src.size()) {
    const char c = src[i];
    if (c == '\n') {
      ++line;
      ++i;
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (src.compare(i, 2, "//") == 0) {
      while (i < src.size() && src[i] != '\n') ++i;
    } else if (src.compare(i, 2, "/*") == 0) {
      size_t end = src.find("*/", i + 2);
      end = end == std::string::npos ? src.size() : end + 2;
      count(i, end);
      i = end;
    } else if (WordChar(c)) {
      size_t j = i;
      while (j < src.size() && (WordChar(src[j]) || (src[j] == '\'' && j > i && std::isxdigit(
                                    static_cast<unsigned char>(src[j - 1])) && std::isdigit(
                                    static_cast<unsigned char>(src[i])))))
        ++j;
      std::string word = src.substr(i, j - i);
      // A literal's prefix (R, u8, u8R, L, u, U, LR...) joins the literal.
      const bool prefix = j < src.size() && (src[j] == '"' || src[j] == '\'') &&
                          (word == "R" || word == "u8" || word == "u8R" || word == "L" || word == "u" ||
                           word == "U" || word == "LR" || word == "uR" || word == "UR");
      if (!prefix) {
        out.push_back({Token::kWord, word, line});
        i = j;
        continue;
      }
      const bool raw = word.back() == 'R';
      const bool narrow = word == "R";
      if (src[j] == '\'') {  // a prefixed character literal
        size_t k = j + 1;
        while (k < src.size() && src[k] != '\'') k += src[k] == '\\' ? 2 : 1;
        i = k + 1;
        continue;
      }
      if (raw) {
        size_t open = src.find('(', j);
        const std::string close = ")" + src.substr(j + 1, open - j - 1) + "\"";
        size_t end = src.find(close, open);
        end = end == std::string::npos ? src.size() : end;
        Token t{Token::kText, src.substr(open + 1, end - open - 1), line};
        t.beyondAscii = narrow && BeyondAscii(t.text, true);
        out.push_back(t);
        count(i, end + close.size());
        i = end + close.size();
        continue;
      }
      size_t k = j + 1;
      while (k < src.size() && src[k] != '"' && src[k] != '\n') k += src[k] == '\\' ? 2 : 1;
      out.push_back({Token::kText, src.substr(j + 1, k - j - 1), line, false});
      i = k + 1;
    } else if (c == '"') {
      size_t k = i + 1;
      while (k < src.size() && src[k] != '"' && src[k] != '\n') k += src[k] == '\\' ? 2 : 1;
      Token t{Token::kText, src.substr(i + 1, k - i - 1), line};
      t.beyondAscii = BeyondAscii(t.text, false);
      out.push_back(t);
      i = k + 1;
    } else if (c == '\'') {
      size_t k = i + 1;
      while (k < src.size() && src[k] != '\'' && src[k] != '\n') k += src[k] == '\\' ? 2 : 1;
      i = k + 1;
    } else {
      out.push_back({Token::kOther, std::string(1, c), line});
      ++i;
    }
  }
  return out;
}

// The lines of literals beyond ASCII that are not the whole argument of SJIS( ) or UTF8( ).
// Adjacent literals are one text.
std::vector<int> BareLiterals(const std::string& src) {
  const std::vector<Token> t = Tokens(src);
  std::vector<int> bare;
  for (size_t i = 0; i < t.size();) {
    if (t[i].kind != Token::kText) {
      ++i;
      continue;
    }
    size_t end = i;
    int firstBeyond = 0;
    while (end < t.size() && t[end].kind == Token::kText) {
      if (t[end].beyondAscii && !firstBeyond) firstBeyond = t[end].line;
      ++end;
    }
    const bool marked = i >= 2 && t[i - 1].text == "(" && t[i - 2].kind == Token::kWord &&
                        (t[i - 2].text == "SJIS" || t[i - 2].text == "UTF8") && end < t.size() &&
                        t[end].text == ")";
    if (firstBeyond && !marked) bare.push_back(firstBeyond);
    i = end;
  }
  return bare;
}

TEST(SourceText, TheCheckFindsEveryBareText) {
  const struct {
    const char* src;
    bool bare;
  } kCases[] = {
      {"AdvLogError(s, \"[%d]内部エラー code = [0x%08X]\", pc, code);", true},
      {"AdvLogError(s, SJIS(\"[%d]内部エラー code = [0x%08X]\"), pc, code);", false},
      {"Box(SJIS(\"初起動時\\n\"\n    \"フルスクリーン\"), x);", false},
      {"Box(SJIS(\"初起動時\") \"フルスクリーン\");", true},
      {"std::fprintf(stderr, UTF8(\"★エラー\\n\"));", false},
      {"const char k[] = \"\\x83\\x74\\x83\\x48\";", true},
      {"const char k[] = \"\\203\\164\";", true},
      {"const char k[] = \"\\x7F\\177\\n\";", false},
      {"// a comment: \"内部エラー\"\nint x = 1'000;", false},
      {"/* \"内部エラー\" */ char c = '\"'; auto s = \"ok\";", false},
      {"auto u = u8\"内部エラー\"; auto w = L\"内部エラー\";", false},
      {"auto r = R\"x(内部エラー)x\";", true},
      {"Other(\"内部エラー\");", true},
  };
  for (const auto& c : kCases) EXPECT_EQ(!BareLiterals(c.src).empty(), c.bare) << c.src;
}

TEST(SourceText, EveryTextOfTheProgramSaysItsEncoding) {
  namespace fs = std::filesystem;
  std::vector<std::string> found;
  size_t files = 0;
  for (const char* folder : {"kiv", "ostrel", "platform"}) {
    for (const auto& e : fs::recursive_directory_iterator(fs::path(KIV_SOURCE_DIR) / folder)) {
      const std::string ext = e.path().extension().string();
      if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h" && ext != ".inc" && ext != ".def")) continue;
      std::ifstream in(e.path(), std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      ++files;
      for (int line : BareLiterals(text.str()))
        found.push_back(fs::relative(e.path(), KIV_SOURCE_DIR).string() + ":" + std::to_string(line));
    }
  }
  EXPECT_GT(files, 100u);
  std::string list;
  for (const auto& f : found) list += "\n  " + f;
  EXPECT_TRUE(found.empty()) << "texts beyond ASCII written neither SJIS(\"...\") nor UTF8(\"...\"):" << list;
}

}  // namespace
