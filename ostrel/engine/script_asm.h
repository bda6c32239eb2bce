// The fixture assembler and disassembler of script images.
//
// Source text (UTF-8) in; Script.src, Point.dat, File.dat, Text.dat and
// Mem.dat images out (texts converted to Shift-JIS). Used by the advasm tool,
// the demo game's build and the tests. Pure functions over memory; any thread.
//
// Source syntax, one statement per line, ';' starts a comment:
//   name:                 defines a label here (numbered 1, 2, ... in order)
//   .label name N         defines label `name` here with the number N
//   .labelat N value      label N holds a raw offset value (any value)
//   .entry name           entry pc = the label's pc (default: start of code)
//   .entryat v            entry pc = v (a raw byte offset)
//   .stamp N              the script stamp (default 0)
//   .text "str"           adds a text (id = next id); `.text ID "str"` sets the id
//   .file NAME            adds a File.dat name (upper-cased, sorted at the end)
//   .mem v, v, ...        appends Mem.dat cells
//   .word v               one raw code word
//   .scramble             scramble the four tables ('$')
//   .lenient              accept two immediates, immediate destinations,
//                         register/array indexes up to 65535, any arity
// Instructions: the 33 core mnemonics (`add r1, #2`, `jz @done, r3`,
// `lnot r4`, `call_command wait, r254`), the pseudo-op `ldi rN, value`
// (any 32-bit value), and every command by name with its arguments:
// `wait 100, 1` pushes the arguments last first and calls; `-> rN` names the
// destination register (default r254).
// Operands: rN, #v or v (immediate), @label (its number), "text" (its
// Text.dat offset), file:NAME (its File.dat index), none (0x0FFFFFFF),
// sv:N (string variable N, via r253), u[rN] s[rN] st[N] t[rN] t[rN+I] m[rN+I]
// mm[rN+I] l[N] fb, op:0xWORD (a raw operand word).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct AdvAsmImage {
  std::vector<uint8_t> script;  // Script.src
  std::vector<uint8_t> point;   // Point.dat
  std::vector<uint8_t> file;    // File.dat
  std::vector<uint8_t> text;    // Text.dat
  std::vector<uint8_t> mem;     // Mem.dat
};

struct AdvAsmOptions {
  bool scramble = false;  // scramble the tables even without `.scramble`
};

// Assembles `source`. Returns true, or false with "line N: message" in *error.
bool AdvAssemble(std::string_view source, const AdvAsmOptions& options, AdvAsmImage* out, std::string* error);

// Disassembles an image (tables plain or scrambled) into source that
// assembles back to the same bytes. Returns false with a message when a
// table is shorter than its header or Script.src lacks its header.
bool AdvDisassemble(const AdvAsmImage& image, std::string* source, std::string* error);

// Writes the five files into an existing folder (atomic writes) / reads them.
bool AdvAsmWriteFolder(const AdvAsmImage& image, const std::string& hostFolder, std::string* error);
bool AdvAsmReadFolder(const std::string& hostFolder, AdvAsmImage* image, std::string* error);

// Encodes one operand word (kind, i, d).
inline uint32_t AdvOperandWord(uint32_t kind, uint32_t i, uint32_t d) {
  return (kind << 28) | ((i & 0xFFF) << 16) | (d & 0xFFFF);
}
// True when a value can be encoded as an immediate operand.
inline bool AdvImmediateEncodable(uint32_t v) { return v < 0x10000000u || v >= 0xA0000000u; }
