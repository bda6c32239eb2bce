// The fixture assembler and disassembler (see script_asm.h for the syntax).
#include "ostrel/engine/script_asm.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "ostrel/engine/command.h"
#include "ostrel/engine/script.h"
#include "ostrel/engine/vm_types.h"
#include "platform/atomic_file.h"
#include "platform/sjis.h"

namespace {

// Turns fixture source into the five script images and back again. Assembly goes line by line
// through Statement, which appends code, texts and data at once but leaves a fixup wherever a
// label number or file index is still unknown. Finish must run after the last line: it sorts the
// file names, patches the fixups and lays out the tables. The disassembler walks the same layouts
// and prints source that the assembler accepts in lenient mode. All assembly state sits in one
// Assembler, whose first error ends the run.
constexpr uint32_t kDefaultDest = 254;
// Command loads values that do not fit an immediate into this register, so whatever a fixture
// keeps in r253 is lost across such a command.
constexpr uint32_t kScratchReg = 253;

void Put32(std::vector<uint8_t>* v, uint32_t w) {
  v->push_back(uint8_t(w));
  v->push_back(uint8_t(w >> 8));
  v->push_back(uint8_t(w >> 16));
  v->push_back(uint8_t(w >> 24));
}

// Reads byte by byte because text entries have no alignment: an id can start at any offset.
uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

std::string Trim(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(uint8_t(s[a]))) a++;
  while (b > a && std::isspace(uint8_t(s[b - 1]))) b--;
  return std::string(s.substr(a, b - a));
}

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(uint8_t(c)));
  return s;
}

// Splits at commas outside quotes.
std::vector<std::string> SplitArgs(std::string_view s) {
  std::vector<std::string> out;
  std::string cur;
  bool q = false;
  for (size_t k = 0; k < s.size(); k++) {
    char c = s[k];
    // A quote after a backslash does not switch the state, so a comma following an escaped quote
    // still belongs to the string.
    if (c == '"' && (k == 0 || s[k - 1] != '\\')) q = !q;
    if (c == ',' && !q) {
      out.push_back(Trim(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  std::string t = Trim(cur);
  // Blank input gives no arguments, while "a," gives two, the second empty, so that a trailing
  // comma is reported instead of being ignored.
  if (!t.empty() || !out.empty()) out.push_back(t);
  return out;
}

// Accepts signed and unsigned spellings of a 32-bit value, from -2147483648 to 0xFFFFFFFF. Callers
// cast the result, so -1 and 0xFFFFFFFF give the same word. The output may have been written even
// when false is returned.
bool ParseNumber(std::string_view s, int64_t* out) {
  std::string t = Trim(s);
  if (t.empty()) return false;
  bool neg = false;
  size_t k = 0;
  if (t[0] == '-' || t[0] == '+') {
    neg = t[0] == '-';
    k = 1;
  }
  if (k >= t.size()) return false;
  int base = 10;
  // The prefix counts only when a digit position follows it; a bare "0x" is read as decimal and
  // refused at the x.
  if (t.size() > k + 2 && t[k] == '0' && (t[k + 1] == 'x' || t[k + 1] == 'X')) {
    base = 16;
    k += 2;
  }
  int64_t v = 0;
  for (; k < t.size(); k++) {
    int d;
    char c = t[k];
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    v = v * base + d;
    // Tested after each digit, so a long run of digits stops here before the 64-bit sum could
    // overflow.
    if (v > 0xFFFFFFFFll) return false;
  }
  *out = neg ? -v : v;
  return *out >= -2147483648ll && *out <= 0xFFFFFFFFll;
}

// Unquotes a "..." literal with \" \\ \n \t escapes.
bool ParseString(std::string_view s, std::string* out) {
  std::string t = Trim(s);
  if (t.size() < 2 || t.front() != '"' || t.back() != '"') return false;
  out->clear();
  for (size_t k = 1; k + 1 < t.size(); k++) {
    char c = t[k];
    // An escape needs a character between the backslash and the closing quote. Anything other than
    // n and t stands for itself, which covers the escaped quote and backslash.
    if (c == '\\' && k + 2 < t.size()) {
      char n = t[++k];
      if (n == 'n') c = '\n';
      else if (n == 't') c = '\t';
      else c = n;
    }
    *out += c;
  }
  return true;
}

// Produces the escapes that ParseString undoes, so that disassembled texts can be read back.
std::string Quote(std::string_view s) {
  std::string o = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') o += '\\', o += c;
    else if (c == '\n') o += "\\n";
    else if (c == '\t') o += "\\t";
    else o += c;
  }
  return o + "\"";
}

std::string Hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%08X", v);
  return b;
}

// A code word to be patched once the whole source is read. The line is kept so that an unknown
// name is reported where it was used, not at the end of the source.
struct Fixup {
  enum Kind { Label, File } kind;
  size_t at;  // byte offset in the code
  std::string name;
  int line;
};

// State of one assembly run. Code and text offsets are taken from the current vector sizes, so
// entries are only appended and nothing already emitted may move.
struct Assembler {
  std::vector<uint8_t> code;  // from offset 12
  // Code refers to a label by its number; the offset goes into the point table. Numbers defined by
  // .labelat have a value but no name here.
  std::map<std::string, uint32_t> labelNumber;
  std::map<uint32_t, uint32_t> labelValue;  // number -> offset from origin
  uint32_t nextLabel = 1;
  std::vector<Fixup> fixups;
  std::string entryLabel;
  // A raw entry value, with -1 for "not given". A label named by .entry takes precedence over it.
  int64_t entryAt = -1;
  uint32_t stamp = 0;
  std::vector<uint8_t> textData;  // from offset 16
  // Keyed by the Shift-JIS bytes, and holds the offset of the first entry with that text.
  std::map<std::string, uint32_t> textOffset;
  uint32_t nextTextId = 0;
  // Highest id plus one, not the number of entries: a single text with id 9 gives 10.
  uint32_t textCount = 0;
  std::vector<std::string> files;
  std::vector<int32_t> mem;
  bool scramble = false;
  // Lifts the register, index, immediate and argument-count limits, so that disassembly of unusual
  // code can be assembled again.
  bool lenient = false;
  int line = 0;
  std::string error;

  // Keeps the first message and returns false so that callers can return it directly. Several
  // callers look at the error string to tell "not a register" from "a register out of range".
  bool Fail(const std::string& msg) {
    if (error.empty()) error = "line " + std::to_string(line) + ": " + msg;
    return false;
  }

  uint32_t Pc() const { return uint32_t(code.size()); }  // offset from origin

  bool DefineLabel(const std::string& name, uint32_t number) {
    if (labelNumber.count(name)) return Fail("label defined twice: " + name);
    if (labelValue.count(number)) return Fail("label number used twice: " + std::to_string(number));
    labelNumber[name] = number;
    labelValue[number] = Pc();
    // Automatic numbers continue above the highest one used: after an explicit label 10 the next
    // unnamed choice is 11.
    if (number >= nextLabel) nextLabel = number + 1;
    return true;
  }

  // The source is UTF-8; texts and file names go into the tables as Shift-JIS.
  static std::string Sjis(const std::string& utf8) {
    std::string sj;
    // Text with characters that Shift-JIS lacks is converted lossily instead of stopping the
    // assembly.
    if (!plat::sjis::FromUtf8(utf8, &sj)) sj = plat::sjis::FromUtf8Lossy(utf8);
    return sj;
  }
  // A File.dat name as the tables hold it: Shift-JIS, ASCII letters upper-cased.
  static std::string FileName(const std::string& utf8) { return plat::sjis::ToUpperAscii(Sjis(utf8)); }

  // A negative id asks for reuse: an equal text returns its existing offset, otherwise the next
  // free id is taken. An explicit id appends a new entry even for a known text.
  uint32_t AddText(const std::string& utf8, int64_t id) {
    const std::string sj = Sjis(utf8);
    if (id < 0) {
      auto it = textOffset.find(sj);
      if (it != textOffset.end()) return it->second;
      id = nextTextId;
    }
    // Offsets count from the start of the table, header included. The first text is at 16; if it
    // is "AB" it takes 4 + 2 + 1 bytes and the next one starts at 23.
    uint32_t off = ADV_TABLE_HEADER + uint32_t(textData.size());
    Put32(&textData, uint32_t(id));
    textData.insert(textData.end(), sj.begin(), sj.end());
    textData.push_back(0);
    if (uint32_t(id) + 1 > textCount) textCount = uint32_t(id) + 1;
    if (uint32_t(id) + 1 > nextTextId) nextTextId = uint32_t(id) + 1;
    textOffset.emplace(sj, off);
    return off;
  }

  bool AddFile(const std::string& name) {
    std::string up = FileName(name);
    // The limit is in Shift-JIS bytes, so a double-byte character counts twice. A name of exactly
    // 32 fills its record with no terminator.
    if (up.empty() || up.size() > 32) return Fail("bad file name: " + name);
    if (std::find(files.begin(), files.end(), up) == files.end()) files.push_back(up);
    return true;
  }

  void Emit(uint32_t w) { Put32(&code, w); }

  // Parses a register name "rN".
  bool Reg(const std::string& t, uint32_t* r) {
    // Text that does not look like a register returns false without an error, so the caller can
    // try another reading. A number out of range sets one.
    if (t.size() < 2 || (t[0] != 'r' && t[0] != 'R')) return false;
    int64_t v;
    if (!ParseNumber(t.substr(1), &v) || v < 0) return false;
    // Lenient mode still stops at 65535, the most the 16-bit register field of an operand word can
    // hold.
    if (v >= (lenient ? 65536 : int64_t(ADV_REGISTER_COUNT))) return Fail("register out of range: " + t);
    *r = uint32_t(v);
    return true;
  }

  // An operand. *imm is set when it is an immediate. Emits nothing; returns
  // the word (fixups recorded against `at`).
  bool Operand(const std::string& t0, size_t at, uint32_t* word, bool* imm) {
    std::string t = Trim(t0);
    *imm = false;
    if (t.empty()) return Fail("missing operand");
    uint32_t r;
    int64_t v;
    if (t[0] == 'r' || t[0] == 'R') {
      if (Reg(t, &r)) {
        *word = AdvOperandWord(4, 0, r);
        return true;
      }
      // A range error ends the parse here; any other text starting with r goes on to the remaining
      // forms.
      if (!error.empty()) return false;
    }
    if (t == "fb") {
      *word = AdvOperandWord(9, 0, 0);
      return true;
    }
    if (t.rfind("op:", 0) == 0) {
      // A raw word counts as an immediate when its top four bits are 0 or at least 10, the values
      // that name no register or memory kind.
      if (!ParseNumber(t.substr(3), &v)) return Fail("bad raw operand: " + t);
      *word = uint32_t(v);
      *imm = (*word >> 28) == 0 || (*word >> 28) >= 10;
      return true;
    }
    size_t lb = t.find('[');
    if (lb != std::string::npos && t.back() == ']') {
      std::string base = Lower(t.substr(0, lb)), in = Trim(t.substr(lb + 1, t.size() - lb - 2));
      uint32_t kind;
      if (base == "u") kind = 1;
      else if (base == "s") kind = 2;
      else if (base == "st") kind = 3;
      else if (base == "t") kind = 5;
      else if (base == "m") kind = 6;
      else if (base == "mm") kind = 7;
      else if (base == "l") kind = 8;
      else return Fail("unknown memory operand: " + t);
      // Stack slots and locals are addressed by a plain number; the other kinds go through a
      // register.
      if (kind == 3 || kind == 8) {
        if (!ParseNumber(in, &v) || v < 0 || v > 0xFFFF) return Fail("bad index: " + t);
        if (!lenient && v >= (kind == 3 ? int64_t(ADV_STACK_SLOTS) : int64_t(ADV_LOCAL_SLOTS)))
          return Fail("index out of range: " + t);
        *word = AdvOperandWord(kind, 0, uint32_t(v));
        return true;
      }
      std::string regPart = in, offPart;
      size_t plus = in.find('+');
      if (plus != std::string::npos) {
        regPart = Trim(in.substr(0, plus));
        offPart = Trim(in.substr(plus + 1));
      }
      if (!Reg(regPart, &r)) return error.empty() ? Fail("bad register in " + t) : false;
      int64_t i = 0;
      // The offset shares the word with kind and register and has 12 bits, hence the limit of
      // 0xFFF.
      if (!offPart.empty() && (!ParseNumber(offPart, &i) || i < 0 || i > 0xFFF)) return Fail("bad offset in " + t);
      if ((kind == 1 || kind == 2) && i != 0) return Fail("no offset allowed in " + t);
      *word = AdvOperandWord(kind, uint32_t(i), r);
      return true;
    }
    // Immediates.
    *imm = true;
    uint32_t value;
    if (t[0] == '#') t = Trim(t.substr(1));
    if (t.empty()) return Fail("missing immediate");
    if (t[0] == '@') {
      // The number may belong to a label further down, so a zero holds the place until Finish
      // patches the word at this offset.
      fixups.push_back({Fixup::Label, at, t.substr(1), line});
      value = 0;
    } else if (t[0] == '"') {
      std::string s;
      if (!ParseString(t, &s)) return Fail("bad string: " + t);
      // The operand is the text's offset in the table, not its id.
      value = AddText(s, -1);
    } else if (t.rfind("file:", 0) == 0) {
      if (!AddFile(t.substr(5))) return false;
      // The index depends on the sorted order of all names, which is not settled until the last
      // line has been read.
      fixups.push_back({Fixup::File, at, FileName(t.substr(5)), line});
      value = 0;
    } else if (t == "none") {
      value = ADV_ARG_NONE;
    } else if (ParseNumber(t, &v)) {
      value = uint32_t(v);
    } else {
      return Fail("bad operand: " + t);
    }
    // A word with top bits 1 to 9 would be taken for a register or memory operand: 0x40000000
    // reads as r0. Such values have to be built in a register with ldi.
    if (!AdvImmediateEncodable(value)) return Fail("value cannot be an immediate (use ldi): " + t);
    *word = value;
    return true;
  }

  // Loads any 32-bit value using only the target register. 0x40000005 becomes mov 0x4000, shl 16,
  // bor 5; each half is at most 0xFFFF and therefore fits an immediate.
  bool Ldi(uint32_t reg, uint32_t value) {
    if (AdvImmediateEncodable(value)) {
      Emit(0x00010001);
      Emit(AdvOperandWord(4, 0, reg));
      Emit(value);
      return true;
    }
    Emit(0x00010001);  // mov r, #high
    Emit(AdvOperandWord(4, 0, reg));
    Emit(value >> 16);
    Emit(0x0001001B);  // shl r, #16
    Emit(AdvOperandWord(4, 0, reg));
    Emit(16);
    Emit(0x00010007);  // bor r, #low
    Emit(AdvOperandWord(4, 0, reg));
    Emit(value & 0xFFFF);
    return true;
  }

  // Emits operands in order; refuses two immediates / immediate destination.
  bool Operands(const std::vector<std::string>& args, bool firstIsDest) {
    int imms = 0;
    for (size_t k = 0; k < args.size(); k++) {
      uint32_t w;
      bool imm;
      // The current code size is the offset of the word emitted just below. Emitting anything
      // between the two would make the fixup patch the wrong word.
      if (!Operand(args[k], code.size(), &w, &imm)) return false;
      if (imm) {
        imms++;
        if (k == 0 && firstIsDest && !lenient) return Fail("an immediate cannot be a destination");
      }
      Emit(w);
    }
    // Also catches two strings, labels or file names in one instruction, since they count as
    // immediates too.
    if (imms > 1 && !lenient) return Fail("two immediates in one instruction share one cell");
    return true;
  }

  // Emits one core instruction: a word with 1 in the high half and the index in the low half, then
  // the operands its form asks for. Words already emitted stay when an operand fails, which does
  // no harm because the run ends there.
  bool Core(const AdvCoreInfo& ci, const std::vector<std::string>& args) {
    auto want = [&](size_t n) {
      if (args.size() != n) return Fail(std::string(ci.name) + " takes " + std::to_string(n) + " operand(s)");
      return true;
    };
    switch (ci.form) {
      case ADV_FORM_DS:
        if (!want(2)) return false;
        Emit(0x00010000u | ci.index);
        return Operands(args, true);
      case ADV_FORM_OP: {
        if (!want(1)) return false;
        Emit(0x00010000u | ci.index);
        bool dest = ci.index == 0x1E;  // pop writes its operand
        return Operands(args, dest);
      }
      // The first operand is a bare label number, not an operand word, so it bypasses Operand and
      // its check on immediates.
      case ADV_FORM_RO: {
        if (!want(2)) return false;
        Emit(0x00010000u | ci.index);
        std::string l = Trim(args[0]);
        if (!l.empty() && l[0] == '#') l = Trim(l.substr(1));
        int64_t v;
        if (!l.empty() && l[0] == '@') {
          fixups.push_back({Fixup::Label, code.size(), l.substr(1), line});
          Emit(0);
        } else if (ParseNumber(l, &v)) {
          Emit(uint32_t(v));
        } else {
          return Fail("jz needs a label: " + l);
        }
        return Operands({args[1]}, false);
      }
      case ADV_FORM_RAW: {
        if (!want(1)) return false;
        Emit(0x00010000u | ci.index);
        uint32_t r;
        int64_t v;
        // Emits the register number alone, without the kind bits of an operand word.
        if (Reg(Trim(args[0]), &r)) Emit(r);
        else if (error.empty() && ParseNumber(args[0], &v)) Emit(uint32_t(v));
        else return Fail("needs a register: " + args[0]);
        if (!lenient) {
          // Looks at the emitted word, so that a register written as a plain number meets the same
          // limit as the rN spelling.
          uint32_t w = Get32(&code[code.size() - 4]);
          if ((w & 0xFFFF) >= ADV_REGISTER_COUNT || (w >> 16) != 0) return Fail("register out of range");
        }
        return true;
      }
      case ADV_FORM_NONE:
        if (!want(0)) return false;
        Emit(0x00010000u | ci.index);
        return true;
      case ADV_FORM_CALL: {
        if (!want(2)) return false;
        int64_t v;
        uint32_t codeWord, dest;
        // A command can be given by name or by its numeric code; the disassembler prints the code
        // when it finds no name.
        const AdvCommandInfo* info = AdvCommandFindName(Trim(args[0]).c_str());
        if (info) codeWord = info->code;
        else if (ParseNumber(args[0], &v)) codeWord = uint32_t(v);
        else return Fail("unknown command: " + args[0]);
        uint32_t r;
        // The destination is a bare register number as well, with a plain number accepted in its
        // place.
        if (Reg(Trim(args[1]), &r)) dest = r;
        else if (error.empty() && ParseNumber(args[1], &v)) dest = uint32_t(v);
        else return Fail("bad destination: " + args[1]);
        Emit(0x00010017);
        Emit(codeWord);
        Emit(dest);
        return true;
      }
    }
    return Fail("bad form");
  }

  // Expands one command line into an instruction for each argument followed by the call. "-> rN"
  // picks the result register; without it the result goes to r254.
  bool Command(const AdvCommandInfo& info, std::string rest) {
    uint32_t dest = kDefaultDest;
    size_t arrow = rest.find("->");
    // Only an arrow outside quotes names the destination.
    if (arrow != std::string::npos && std::count(rest.begin(), rest.begin() + arrow, '"') % 2 == 0) {
      if (!Reg(Trim(rest.substr(arrow + 2)), &dest)) return error.empty() ? Fail("bad destination") : false;
      rest = rest.substr(0, arrow);
    }
    std::vector<std::string> args = SplitArgs(rest);
    if (!lenient && int(args.size()) != info.argc)
      return Fail(std::string(info.name) + " takes " + std::to_string(info.argc) + " argument(s)");
    // Texts get their offsets in source order.
    for (const std::string& a : args) {
      std::string str;
      std::string t = Trim(a);
      if (!t.empty() && t[0] == '#') t = Trim(t.substr(1));
      // Adding the strings up front fixes their order, because the loop below runs backwards. For
      // arguments "A", "B" it would otherwise place B first; now its lookups find the entries made
      // here.
      if (!t.empty() && t[0] == '"' && ParseString(t, &str)) AddText(str, -1);
    }
    // Arguments are emitted last to first, so the first one comes directly before the call.
    for (size_t k = args.size(); k-- > 0;) {
      std::string a = Trim(args[k]);
      if (a.empty()) return Fail("empty argument");
      int64_t v;
      if (a.rfind("sv:", 0) == 0) {
        if (!ParseNumber(a.substr(3), &v) || v < 0 || v > 0x0FFFFFFF) return Fail("bad string variable: " + a);
        // One scratch register is enough for any number of arguments, since each value is consumed
        // by the instruction right after its load.
        Ldi(kScratchReg, ADV_ARG_STRING_VARIABLE | uint32_t(v));
        a = "r" + std::to_string(kScratchReg);
      } else if ((a[0] == '#' ? ParseNumber(a.substr(1), &v) : ParseNumber(a, &v)) &&
                 !AdvImmediateEncodable(uint32_t(v))) {
        Ldi(kScratchReg, uint32_t(v));
        a = "r" + std::to_string(kScratchReg);
      }
      Emit(0x0001001F);
      if (!Operands({a}, false)) return false;
    }
    // The same three words as an explicit call: instruction, command code, destination register.
    Emit(0x00010017);
    Emit(info.code);
    Emit(dest);
    return true;
  }

  bool Statement(std::string s) {
    // Labels "name:" at the start (outside quotes).
    for (;;) {
      size_t colon = s.find(':');
      if (colon == std::string::npos) break;
      std::string head = Trim(s.substr(0, colon));
      // Leaves colons inside operands and strings alone: in a line such as jz @end, op:5 the text
      // before the colon contains a space and so is no label.
      if (head.empty() || head.find_first_of(" \t\"[") != std::string::npos || head[0] == '.') break;
      bool ident = std::all_of(head.begin(), head.end(), [](char c) { return std::isalnum(uint8_t(c)) || c == '_'; });
      if (!ident) break;
      // These words are operand prefixes and cannot serve as label names.
      if (head == "file" || head == "op" || head == "sv") break;
      while (labelValue.count(nextLabel)) nextLabel++;
      if (!DefineLabel(head, nextLabel)) return false;
      // Goes round again with the remainder, so several labels may stand before one statement and
      // share its offset.
      s = Trim(s.substr(colon + 1));
    }
    if (s.empty()) return true;
    size_t sp = s.find_first_of(" \t");
    std::string op = sp == std::string::npos ? s : s.substr(0, sp);
    std::string rest = sp == std::string::npos ? "" : Trim(s.substr(sp));
    std::string lop = Lower(op);
    int64_t v;
    if (lop[0] == '.') {
      std::vector<std::string> a = SplitArgs(rest);
      if (lop == ".stamp") {
        if (a.size() != 1 || !ParseNumber(a[0], &v)) return Fail(".stamp needs a number");
        stamp = uint32_t(v);
      } else if (lop == ".entry") {
        if (a.size() != 1) return Fail(".entry needs a label");
        entryLabel = a[0];
      } else if (lop == ".entryat") {
        if (a.size() != 1 || !ParseNumber(a[0], &v)) return Fail(".entryat needs a number");
        // Going through an unsigned value first keeps the field non-negative: .entryat -1 stores
        // 4294967295 and is not mistaken for "not given".
        entryAt = int64_t(uint32_t(v));
      } else if (lop == ".label") {
        std::istringstream in(rest);
        std::string name, num;
        in >> name >> num;
        if (name.empty() || !ParseNumber(num, &v) || v < 1) return Fail(".label needs a name and a number >= 1");
        // Binds a chosen number to the current position. The disassembler relies on this to keep
        // the original numbers.
        return DefineLabel(name, uint32_t(v));
      } else if (lop == ".labelat") {
        std::istringstream in(rest);
        std::string num, val;
        int64_t n;
        in >> num >> val;
        if (!ParseNumber(num, &n) || n < 1 || !ParseNumber(val, &v)) return Fail(".labelat needs two numbers");
        if (labelValue.count(uint32_t(n))) return Fail("label number used twice");
        // Stores the value as given, without tying it to a position in the code; this carries
        // table entries that are unaligned or lie past the end.
        labelValue[uint32_t(n)] = uint32_t(v);
        if (uint32_t(n) >= nextLabel) nextLabel = uint32_t(n) + 1;
      } else if (lop == ".text") {
        std::string str;
        int64_t id = -1;
        size_t q = rest.find('"');
        if (q == std::string::npos || !ParseString(rest.substr(q), &str)) return Fail(".text needs a string");
        if (q > 0 && !ParseNumber(rest.substr(0, q), &id)) return Fail(".text id must be a number");
        if (id >= 0) AddText(str, id);
        else {
          // Passing the next id explicitly makes the directive append an entry even when the same
          // text exists already.
          id = nextTextId;
          AddText(str, id);
        }
      } else if (lop == ".file") {
        // The whole rest of the line is the name, unquoted, so it may contain spaces.
        return AddFile(Trim(rest));
      } else if (lop == ".mem") {
        for (const std::string& x : a) {
          if (!ParseNumber(x, &v)) return Fail("bad .mem value: " + x);
          mem.push_back(int32_t(uint32_t(v)));
        }
      } else if (lop == ".word") {
        for (const std::string& x : a) {
          if (!ParseNumber(x, &v)) return Fail("bad .word value: " + x);
          Emit(uint32_t(v));
        }
      } else if (lop == ".scramble") {
        scramble = true;
      } else if (lop == ".lenient") {
        // Takes effect from this line on; earlier lines were checked strictly.
        lenient = true;
      } else {
        return Fail("unknown directive " + op);
      }
      return true;
    }
    if (lop == "ldi") {
      std::vector<std::string> a = SplitArgs(rest);
      uint32_t r;
      if (a.size() != 2 || !Reg(a[0], &r)) return error.empty() ? Fail("ldi rN, value") : false;
      if (a[1].rfind("sv:", 0) == 0) {
        if (!ParseNumber(a[1].substr(3), &v)) return Fail("bad string variable");
        return Ldi(r, ADV_ARG_STRING_VARIABLE | uint32_t(v));
      }
      std::string t = a[1][0] == '#' ? a[1].substr(1) : a[1];
      if (!ParseNumber(t, &v)) return Fail("ldi needs a number");
      return Ldi(r, uint32_t(v));
    }
    // Core instructions are looked up first and win if a command has the same name.
    if (const AdvCoreInfo* ci = AdvCoreFindName(lop.c_str())) return Core(*ci, SplitArgs(rest));
    if (const AdvCommandInfo* info = AdvCommandFindName(lop.c_str())) return Command(*info, rest);
    return Fail("unknown instruction " + op);
  }

  // Settles what had to wait for the whole source, in a fixed order: sort the file records, patch
  // the code, then copy it into the image. The output is assigned at the very end, so a failure
  // leaves it as it was.
  bool Finish(AdvAsmImage* out) {
    // File.dat: sorted byte-wise over the 32-byte records.
    std::vector<std::array<uint8_t, 32>> recs;
    for (const std::string& f : files) {
      std::array<uint8_t, 32> r{};
      // AddFile has limited names to 32 bytes, so the copy fits; the rest of the record stays
      // zero.
      std::memcpy(r.data(), f.data(), f.size());
      recs.push_back(r);
    }
    // The arrays compare as unsigned bytes over all 32 positions, the order that the binary search
    // in AdvFileListFind depends on.
    std::sort(recs.begin(), recs.end());
    auto fileIndex = [&](const std::string& name) -> int64_t {
      std::array<uint8_t, 32> r{};
      std::memcpy(r.data(), name.data(), std::min<size_t>(32, name.size()));
      auto it = std::lower_bound(recs.begin(), recs.end(), r);
      return it != recs.end() && *it == r ? it - recs.begin() : -1;
    };
    for (const Fixup& f : fixups) {
      // Makes Fail name the line of the reference instead of the last line read.
      line = f.line;
      uint32_t v;
      if (f.kind == Fixup::Label) {
        auto it = labelNumber.find(f.name);
        if (it == labelNumber.end()) return Fail("unknown label " + f.name);
        // The label's number is patched in, not its offset, which goes into the point table.
        v = it->second;
      } else {
        int64_t i = fileIndex(f.name);
        if (i < 0) return Fail("unknown file " + f.name);
        v = uint32_t(i);
      }
      code[f.at] = uint8_t(v);
      code[f.at + 1] = uint8_t(v >> 8);
      code[f.at + 2] = uint8_t(v >> 16);
      code[f.at + 3] = uint8_t(v >> 24);
    }
    // Without an entry directive the script starts at the first code word.
    uint32_t entry = entryAt >= 0 ? uint32_t(entryAt) : ADV_LABEL_ORIGIN;
    if (!entryLabel.empty()) {
      auto it = labelNumber.find(entryLabel);
      if (it == labelNumber.end()) return Fail("unknown entry label " + entryLabel);
      entry = ADV_LABEL_ORIGIN + labelValue[it->second];
    }
    AdvAsmImage img;
    img.script = {'S', 'v', '2', '0'};
    Put32(&img.script, stamp);
    Put32(&img.script, entry);
    img.script.insert(img.script.end(), code.begin(), code.end());

    auto header = [&](std::vector<uint8_t>* v, uint32_t count) {
      v->assign(ADV_TABLE_HEADER, 0);
      // The mark sits in the header, which itself stays unscrambled, so a reader can test it
      // before touching the data.
      if (scramble) (*v)[0] = '$';
      (*v)[12] = uint8_t(count);
      (*v)[13] = uint8_t(count >> 8);
      (*v)[14] = uint8_t(count >> 16);
      (*v)[15] = uint8_t(count >> 24);
    };
    // The map is ordered, so its last key is the highest number. Unused numbers below it still
    // take a word each.
    uint32_t labels = labelValue.empty() ? 0 : labelValue.rbegin()->first;
    header(&img.point, labels);
    // Labels are stored from the highest number down, which puts label n exactly 4 * n bytes
    // before the end. With labels 1 and 3 the words are label 3, zero, label 1.
    for (uint32_t n = labels; n >= 1; n--) Put32(&img.point, labelValue.count(n) ? labelValue[n] : 0);
    header(&img.file, uint32_t(recs.size()));
    for (const auto& r : recs) img.file.insert(img.file.end(), r.begin(), r.end());
    header(&img.text, textCount);
    img.text.insert(img.text.end(), textData.begin(), textData.end());
    header(&img.mem, uint32_t(mem.size()));
    for (int32_t c : mem) Put32(&img.mem, uint32_t(c));
    if (scramble) {
      for (auto* v : {&img.point, &img.file, &img.text, &img.mem})
        AdvDataScramble(v->data() + ADV_TABLE_HEADER, v->size() - ADV_TABLE_HEADER);
    }
    *out = std::move(img);
    return true;
  }
};

// Strips a ';' comment outside quotes.
std::string StripComment(const std::string& l) {
  bool q = false;
  // Uses the same quote rule as SplitArgs, so a semicolon inside a string does not start a
  // comment.
  for (size_t k = 0; k < l.size(); k++) {
    if (l[k] == '"' && (k == 0 || l[k - 1] != '\\')) q = !q;
    if (l[k] == ';' && !q) return l.substr(0, k);
  }
  return l;
}

}  // namespace

// Stops at the first bad line and reports it; the image is then unchanged. The error pointer may
// be null.
bool AdvAssemble(std::string_view source, const AdvAsmOptions& options, AdvAsmImage* out, std::string* error) {
  Assembler a;
  // The source can switch scrambling on with its directive, but nothing in it switches the option
  // off.
  a.scramble = options.scramble;
  std::istringstream in{std::string(source)};
  std::string l;
  while (std::getline(in, l)) {
    a.line++;
    if (!a.Statement(Trim(StripComment(l)))) {
      if (error) *error = a.error;
      return false;
    }
  }
  if (!a.Finish(out)) {
    if (error) *error = a.error;
    return false;
  }
  return true;
}

// ---- disassembler ----------------------------------------------------------------------

namespace {

std::string OperandText(uint32_t w) {
  // Splits the word into a 4-bit kind, a 12-bit offset and a 16-bit register or index: 0x50030005
  // becomes t[r5+3]. Words with bits that the short form cannot express fall out of the switch and
  // are printed raw, so no bit is lost.
  uint32_t kind = w >> 28, i = (w >> 16) & 0xFFF, d = w & 0xFFFF;
  char b[48];
  switch (kind) {
    case 1: if (i) break; std::snprintf(b, sizeof b, "u[r%u]", d); return b;
    case 2: if (i) break; std::snprintf(b, sizeof b, "s[r%u]", d); return b;
    case 3: if (i) break; std::snprintf(b, sizeof b, "st[%u]", d); return b;
    case 4: if (i) break; std::snprintf(b, sizeof b, "r%u", d); return b;
    case 5:
      if (i) std::snprintf(b, sizeof b, "t[r%u+%u]", d, i);
      else std::snprintf(b, sizeof b, "t[r%u]", d);
      return b;
    case 6: std::snprintf(b, sizeof b, "m[r%u+%u]", d, i); return b;
    case 7: std::snprintf(b, sizeof b, "mm[r%u+%u]", d, i); return b;
    case 8: if (i) break; std::snprintf(b, sizeof b, "l[%u]", d); return b;
    case 9: if (i || d) break; return "fb";
    // Immediates print as signed decimals: 0xFFFFFFFF gives #-1, which parses back to the same
    // word.
    default: std::snprintf(b, sizeof b, "#%d", int32_t(w)); return b;
  }
  return "op:" + Hex(w);
}

bool Unscrambled(const std::vector<uint8_t>& in, const char* name, std::vector<uint8_t>* out, bool* scrambled,
                 std::string* error) {
  // The first byte is examined and the header skipped below, so a shorter table is refused here.
  if (in.size() < ADV_TABLE_HEADER) {
    if (error) *error = std::string(name) + " is shorter than its header";
    return false;
  }
  *out = in;
  *scrambled = in[0] == '$';
  // Works on the copy, so the caller's image stays scrambled.
  if (*scrambled) AdvDataUnscramble(out->data() + ADV_TABLE_HEADER, out->size() - ADV_TABLE_HEADER);
  return true;
}

}  // namespace

// Prints the tables first and the code after them, in source form. Unusual content is kept as raw
// words or raw labels instead of being refused; a missing header, a short table or an uneven code
// size is an error, and the source string is then left alone.
bool AdvDisassemble(const AdvAsmImage& image, std::string* source, std::string* error) {
  const std::vector<uint8_t>& sc = image.script;
  if (sc.size() < ADV_SCRIPT_HEADER || std::memcmp(sc.data(), "Sv20", 4) != 0) {
    if (error) *error = "Script.src lacks its header";
    return false;
  }
  std::vector<uint8_t> point, file, text, mem;
  bool s1, s2, s3, s4;
  if (!Unscrambled(image.point, "Point.dat", &point, &s1, error) ||
      !Unscrambled(image.file, "File.dat", &file, &s2, error) ||
      !Unscrambled(image.text, "Text.dat", &text, &s3, error) ||
      !Unscrambled(image.mem, "Mem.dat", &mem, &s4, error))
    return false;
  std::ostringstream o;
  o << "; disassembly\n.lenient\n";
  // The directive scrambles all four tables together, so it is printed only when all four were.
  if (s1 && s2 && s3 && s4) o << ".scramble\n";
  o << ".stamp " << Hex(Get32(sc.data() + 4)) << "\n";
  // Labels: count from the header must match the table length.
  uint32_t labels = uint32_t((point.size() - ADV_TABLE_HEADER) / 4);
  uint32_t codeSize = uint32_t(sc.size() - ADV_SCRIPT_HEADER);
  std::multimap<uint32_t, uint32_t> at;  // offset -> label number
  for (uint32_t n = 1; n <= labels; n++) {
    // Label n is read 4 * n bytes from the end, mirroring the order in which Finish writes them.
    uint32_t v = Get32(point.data() + point.size() - 4 * n);
    // Aligned values up to the code size can be shown in place, the end itself included. A zero
    // left by an unused number becomes a label at offset 0 and assembles to zero again.
    if (v % 4 == 0 && v <= codeSize) at.emplace(v, n);
    else o << ".labelat " << n << " " << Hex(v) << "\n";
  }
  // Tables.
  for (size_t off = ADV_TABLE_HEADER; off + 4 <= text.size();) {
    uint32_t id = Get32(text.data() + off);
    size_t end = off + 4;
    while (end < text.size() && text[end]) end++;
    std::string sj(reinterpret_cast<const char*>(text.data() + off + 4), end - off - 4);
    // Operands print as bare text offsets, so the entries must keep their table order; explicit
    // ids stop the assembler from merging equal texts.
    o << ".text " << id << " " << Quote(plat::sjis::ToUtf8Lossy(sj)) << "\n";
    off = end + 1;
  }
  for (size_t off = ADV_TABLE_HEADER; off + 32 <= file.size(); off += 32) {
    // The length is capped at 32 because a full record has no terminator.
    std::string n(reinterpret_cast<const char*>(file.data() + off), strnlen(reinterpret_cast<const char*>(file.data() + off), 32));
    o << ".file " << plat::sjis::ToUtf8Lossy(n) << "\n";
  }
  for (size_t off = ADV_TABLE_HEADER; off + 4 <= mem.size(); off += 4) o << ".mem " << Hex(Get32(mem.data() + off)) << "\n";
  uint32_t entry = Get32(sc.data() + 8);
  // Code.
  const uint8_t* code = sc.data() + ADV_SCRIPT_HEADER;
  uint32_t n = codeSize / 4;
  uint32_t k = 0;
  std::ostringstream body;
  auto labelsAt = [&](uint32_t off) {
    auto r = at.equal_range(off);
    // The number is spelled out since the code refers to labels by number; the name is made up
    // from it.
    for (auto it = r.first; it != r.second; ++it) body << ".label L" << it->second << " " << it->second << "\n";
  };
  while (k < n) {
    labelsAt(4 * k);
    uint32_t w = Get32(code + 4 * k);
    // A high half of 1 marks a core instruction; any other word is treated as data.
    const AdvCoreInfo* ci = (w >> 16) == 1 ? AdvCoreFind(uint16_t(w & 0xFFFF)) : nullptr;
    uint32_t need = 0;
    if (ci) {
      switch (ci->form) {
        case ADV_FORM_DS: case ADV_FORM_RO: case ADV_FORM_CALL: need = 2; break;
        case ADV_FORM_OP: case ADV_FORM_RAW: need = 1; break;
        case ADV_FORM_NONE: need = 0; break;
      }
    }
    // Every operand must lie inside the code. With 10 words in all, an instruction at word 8 that
    // needs two operands does not fit.
    bool fits = ci && k + need < n;
    // Labels inside the operands make the instruction a run of words.
    for (uint32_t j = 1; fits && j <= need; j++)
      if (at.count(4 * (k + j))) fits = false;
    if (!fits) {
      // Advances by one word only, so the next word gets its own chance to be an instruction and a
      // label on it can be printed.
      body << ".word " << Hex(w) << "\n";
      k++;
      continue;
    }
    uint32_t a = need >= 1 ? Get32(code + 4 * (k + 1)) : 0, b = need >= 2 ? Get32(code + 4 * (k + 2)) : 0;
    body << ci->name;
    switch (ci->form) {
      case ADV_FORM_DS: body << " " << OperandText(a) << ", " << OperandText(b); break;
      case ADV_FORM_OP: body << " " << OperandText(a); break;
      // The label stays a bare number, the form in which Core takes it back.
      case ADV_FORM_RO: body << " " << a << ", " << OperandText(b); break;
      case ADV_FORM_RAW: body << " " << a; break;
      case ADV_FORM_CALL: {
        const AdvCommandInfo* info = AdvCommandFind(a);
        body << " " << (info ? std::string(info->name) : Hex(a)) << ", " << b;
        break;
      }
      case ADV_FORM_NONE: break;
    }
    body << "\n";
    k += 1 + need;
  }
  // The loop prints labels in front of words, so those at the very end of the code need this extra
  // call.
  labelsAt(4 * n);
  if (codeSize % 4) {
    if (error) *error = "code size is not a multiple of 4";
    return false;
  }
  // Printed only when it differs from the default that Finish would choose.
  if (entry != ADV_LABEL_ORIGIN) o << ".entryat " << Hex(entry) << "\n";
  o << body.str();
  *source = o.str();
  return true;
}

// ---- folders ------------------------------------------------------------------------------

namespace {
// The order must match the parts arrays in both functions below, which pair names and images by
// index.
const char* const kNames[5] = {"Script.src", "Point.dat", "File.dat", "Text.dat", "Mem.dat"};
}

// Each file is replaced atomically, but the five are not written as one unit: after a failure
// those already written stay.
bool AdvAsmWriteFolder(const AdvAsmImage& image, const std::string& hostFolder, std::string* error) {
  const std::vector<uint8_t>* parts[5] = {&image.script, &image.point, &image.file, &image.text, &image.mem};
  for (int k = 0; k < 5; k++) {
    std::string path = hostFolder + "/" + kNames[k];
    if (!plat::WriteFileAtomicHost(path, parts[k]->data(), parts[k]->size())) {
      if (error) *error = "cannot write " + path;
      return false;
    }
  }
  return true;
}

// Fills the image file by file, so after a failure it holds a mix of new and earlier parts.
// Contents are not checked here; the disassembler tests the headers.
bool AdvAsmReadFolder(const std::string& hostFolder, AdvAsmImage* image, std::string* error) {
  std::vector<uint8_t>* parts[5] = {&image->script, &image->point, &image->file, &image->text, &image->mem};
  for (int k = 0; k < 5; k++) {
    std::string path = hostFolder + "/" + kNames[k];
    std::ifstream f(path, std::ios::binary);
    if (!f) {
      if (error) *error = "cannot read " + path;
      return false;
    }
    parts[k]->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  return true;
}
