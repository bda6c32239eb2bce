// The text-edit and message-input dialogs, their commands and the posting commands.
#include "ostrel/engine/handlers.h"
#include "ostrel/interface/dialogs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ostrel/engine/kiv_binding.h"
#include "ostrel/engine/toolbox.h"
#include "ostrel/engine/ui.h"
#include "ostrel/engine/vm.h"
#include "platform/sjis.h"

namespace {

// A two-byte character of the dialogs' units.
bool UnitLead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEF); }

// Cuts at a character boundary, so the result can be a byte shorter than asked for but never ends
// in half of a two-byte character.
std::string Cut(const std::string& s, size_t bytes) { return s.substr(0, plat::sjis::BoundaryAtOrBefore(s, bytes)); }

}  // namespace

// ---- pure rules ---------------------------------------------------------------------------------

std::string AdvEditInitialText(const char* text) {
  // A null text gives an empty field.
  std::string out;
  if (!text) return out;
  for (const char* p = text; *p; p++) {
    if (p[0] == '\\' && p[1] == 'n') {
      out += "\r\n";
      p++;
    } else if (p[0] == '\\' && p[1]) {
      // Taking both bytes at once keeps an escaped backslash from pairing with what follows:
      // backslash, backslash, n comes out as the same three bytes, not as a line break. A lone
      // backslash at the end falls to the plain copy below.
      out += p[0];
      out += p[1];
      p++;
    } else {
      out += *p;
    }
  }
  return out;
}

// "A", CR, LF, "B" counts 1 + 0 + 1 + 1 = 3, so a line break costs one whichever way it was typed.
// A high byte at the very end still counts 2; the extra step of i then just ends the loop.
int32_t AdvEditCount(const char* text, size_t length) {
  int32_t n = 0;
  for (size_t i = 0; i < length; i++) {
    const auto b = uint8_t(text[i]);
    if (b == '\r') continue;
    if (b >= 0x80) {
      n += 2;
      i++;
    } else {
      n += 1;
    }
  }
  return n;
}

std::string AdvEditCounter(int32_t count, int32_t limit, bool* okEnabled) {
  // The longest result is three 11-character numbers and 8 fixed characters, 41 in all, so it fits
  // with its terminator.
  char buffer[64];
  if (count > limit) {
    std::snprintf(buffer, sizeof buffer, "%d/%d(over %d)", count, limit, count - limit);
    *okEnabled = false;
  } else {
    // A count of 0 shows as "0/10" but disables OK, so AdvDialogRun does not accept an empty text;
    // 12 against 10 takes the branch above and shows "12/10(over 2)".
    std::snprintf(buffer, sizeof buffer, "%d/%d", count, limit);
    *okEnabled = count != 0;
  }
  return buffer;
}

// Walks the text once, tracking the current line and the units used on it. A line filled exactly
// moves to the next one without writing a break; a break is written only for a typed one or for a
// two-byte character that no longer fits. On any refusal the output holds the part converted so
// far, terminated.
AdvStandEditResult AdvStandEditConvert(const char* text, size_t length, int32_t unitLimit, int32_t lines,
                                       int32_t halfUnit, char* out, size_t outBytes) {
  size_t o = 0;
  if (outBytes > 0) out[0] = 0;
  // Appends n bytes while the output and its terminator fit.
  auto put = [&](const char* p, size_t n) {
    // The >= leaves room for the terminator: a 64-byte output takes at most 63 bytes of text.
    if (o + n >= outBytes) return false;
    std::memcpy(out + o, p, n);
    o += n;
    out[o] = 0;
    return true;
  };
  int32_t line = 0, used = 0;
  size_t i = 0;
  while (true) {
    // The end of the text is tested before the line limit, so a text that exactly fills its last
    // line passes. With one line of 4 units and halfUnit 1, "abcd" moves line to 1 and is
    // converted, while "abcde" is too long.
    if (i >= length) return kAdvStandConverted;
    if (line >= lines) return kAdvStandTooLong;
    const auto b = uint8_t(text[i]);
    if (b == '\r' || b == '\n') {
      // CR LF is consumed as one break; a lone CR or LF counts as one too.
      i += (b == '\r' && i + 1 < length && text[i + 1] == '\n') ? 2 : 1;
      if (lines <= 1 || !put("<br>", 4)) return kAdvStandTooLong;
      // A break must leave a line to go to, even when no text follows it: with 2 lines, one
      // trailing break passes and a second is too long.
      if (++line >= lines) return kAdvStandTooLong;
      used = 0;
      continue;
    }
    if (b < 0x20) return kAdvStandControl;
    // The engine's text drawing gives these three characters a meaning of their own, so they may
    // not enter as plain text. A trail byte with the value of a backslash is not caught here,
    // because the two-byte branch consumes it with its lead byte.
    if (b == '\\' || b == '<' || b == '%') return kAdvStandRefused;
    if (UnitLead(b) && i + 1 < length) {
      if (used + 2 <= unitLimit) {
        if (!put(text + i, 2)) return kAdvStandTooLong;
        used += 2;
        if (used >= unitLimit) {
          used = 0;
          line++;
        }
      } else {
        // A two-byte character is not split over two lines. With unitLimit 4 and used 3, 3 + 2
        // exceeds 4, so a break is written and the character starts the next line with used 2.
        if (!put("<br>", 4)) return kAdvStandTooLong;
        if (++line >= lines) return kAdvStandTooLong;
        if (!put(text + i, 2)) return kAdvStandTooLong;
        used = 2;
      }
      i += 2;
      continue;
    }
    if (!put(text + i, 1)) return kAdvStandTooLong;
    // With halfUnit 2 a one-byte character costs as much as a two-byte one; with 1 it costs half.
    used += halfUnit;
    if (used >= unitLimit) {
      used = 0;
      line++;
    }
    i++;
  }
}

std::string AdvStandEditUnconvert(const char* accepted) {
  std::string out;
  for (const char* p = accepted; *p;) {
    const auto b = uint8_t(*p);
    // Pairs are copied before the stop characters are tested, so a trail byte equal to a backslash
    // does not end the copy.
    if (UnitLead(b) && p[1]) {
      out.append(p, 2);
      p += 2;
    } else if (std::strncmp(p, "<br>", 4) == 0) {
      out += "\r\n";
      p += 4;
    } else if (b == '%' || b == '\\' || b == '<') {
      break;
    } else {
      out += *p++;
    }
  }
  return out;
}

// Both dialogs' states are process-wide on purpose, outside the engine context: they survive the
// game reset and loads (the message-input dialog shows the last accepted name and line again the
// next time it opens, and its name list changes only through its own commands).
AdvTextEditState& AdvTextEditOf() {
  // Built on the first call and kept until the program ends, so references to it stay valid across
  // dialogs.
  static AdvTextEditState st;
  return st;
}

AdvStandEditState& AdvStandEditOf() {
  static AdvStandEditState st;
  return st;
}

void AdvDialogsResetForTests() {
  // Assigns fresh values into the same objects, so references already taken still hold; halfUnit
  // goes back to 2.
  AdvTextEditOf() = AdvTextEditState{};
  AdvStandEditOf() = AdvStandEditState{};
}

std::string AdvStandEditAccept(AdvStandEditState* st, const std::string& name, const std::string& line) {
  std::memset(st->name, 0, sizeof st->name);
  // Limits are given in two-byte characters and doubled into units: nameLimit 8 is 16 units, which
  // holds 8 one-byte characters at halfUnit 2 or 16 at halfUnit 1. With a single line, a line
  // break in the name is reported as too long.
  const int r = AdvStandEditConvert(name.data(), name.size(), 2 * st->nameLimit, 1, st->halfUnit, st->name, sizeof st->name);
  if (r == kAdvStandTooLong) return SJIS("名前が最大文字数を超えています");
  if (r != kAdvStandConverted) return SJIS("名前に使用出来ない半角文字が入っています");
  std::memset(st->line, 0, sizeof st->line);
  // Reached only once the name has passed, so one press reports one error, the name's first.
  const int l = AdvStandEditConvert(line.data(), line.size(), 2 * st->columns, st->lines, st->halfUnit, st->line, sizeof st->line);
  if (l == kAdvStandTooLong) return SJIS("台詞が最大文字数を超えています");
  if (l != kAdvStandConverted) return SJIS("台詞に使用出来ない半角文字が入っています");
  return "";
}

// ---- running a dialog ---------------------------------------------------------------------------

bool AdvDialogRun(const AdvDialogForm& form, std::vector<std::string>* fields) {
  // A form without initial texts still has one field.
  const size_t count = std::max<size_t>(1, form.initial.size());
  while (true) {
    std::vector<char> buffer(count * form.fieldBytes + 16);
    int32_t got = 0;
    const int a = gKiv.KivDialogAnswer(form.caption.c_str(), buffer.data(), int32_t(buffer.size()), &got);
    // A negative answer means there is no prepared one, and the drawn dialog takes over with the
    // same form; any return but 1 counts as Cancel.
    if (a < 0) return AdvDialogShow(form, fields) == 1;
    if (a == 0) return false;
    // The answer's fields as the dialog's fields would hold them; missing ones keep their
    // initial text.
    std::vector<std::string> f(count);
    const char* p = buffer.data();
    // The answers lie one after another in the buffer, each with its terminator, and got says how
    // many there are. With got 1 and two fields, only the first is replaced.
    for (size_t k = 0; k < count; k++) {
      std::string v = int32_t(k) < got ? std::string(p) : (k < form.initial.size() ? form.initial[k] : "");
      if (int32_t(k) < got) p += std::strlen(p) + 1;
      f[k] = Cut(v, form.fieldBytes - 1);
    }
    // The counter judges the last field, since a name box comes first in the list.
    if (form.counter) {
      bool ok = false;
      form.counter(f.back(), &ok);
      if (!ok) continue;  // OK is disabled: the press does nothing
    }
    // Accept may store the texts as it checks them, so it runs only after the counter has allowed
    // OK. A refusal goes round the loop and asks for an answer again.
    if (form.accept && !form.accept(f)) continue;
    *fields = f;
    return true;
  }
}

// ---- commands -----------------------------------------------------------------------------------

int AdvCmd_edit(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t dest = args[0], titleArg = args[1], textArg = args[2], limit = args[3];
  // The destination carries a flag bit for string variables and the variable's index in its low 28
  // bits. Both are checked before the dialog opens, so no text is typed that could not be stored.
  if (!(uint32_t(dest) & ADV_ARG_STRING_VARIABLE)) {
    AdvLogError(s, SJIS("edit : string型以外の型を指定しました。"));
    AdvSetResult(s, 0);
    return 1;
  }
  if ((uint32_t(dest) & 0x0FFFFFFFu) >= ADV_STRING_VARIABLES) {
    AdvLogError(s, "edit : string variable out of range %d", int32_t(uint32_t(dest) & 0x0FFFFFFFu));
    AdvSetResult(s, 0);
    return 1;
  }
  AdvTextEditState& st = AdvTextEditOf();
  st.limit = limit;
  AdvArgText text, title;
  st.text = AdvEditInitialText(text.Decode(s, uint32_t(textArg)));
  st.title = title.Decode(s, uint32_t(titleArg));
  AdvDialogForm form;
  form.caption = st.title;
  // The field holds 1,023 bytes and its terminator.
  form.initial = {Cut(st.text, kAdvEditFieldBytes - 1)};
  form.fieldBytes = kAdvEditFieldBytes;
  // The limit is captured by value, and the same function decides the shown counter and whether OK
  // works.
  form.counter = [limit](const std::string& field, bool* ok) {
    return AdvEditCounter(AdvEditCount(field.data(), field.size()), limit, ok);
  };
  std::vector<std::string> fields;
  if (!AdvDialogRun(form, &fields)) {
    ADV_TRACE(s, "cansel edit");
    AdvSetResult(s, 0);
    return 1;
  }
  // The accepted text whole (its count fits the limit; a CR LF counts one), cut to what a string
  // variable holds.
  st.text = fields[0];
  ADV_TRACE(s, "************************* tweet string **************");
  ADV_TRACE(s, "%s", st.text.c_str());
  AdvStoreString(s, uint32_t(dest) & 0x0FFFFFFFu, st.text.data(), st.text.size());
  st.text.clear();
  AdvSetResult(s, 1);
  return 1;
}

int AdvCmd_stand_edit(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvStandEditState& st = AdvStandEditOf();
  st.nameLimit = args[0];
  st.columns = args[1];
  st.lines = args[2];
  AdvDialogForm form;
  form.caption = SJIS("メッセージウィンドウの内容を入力してください");
  char label[160];
  std::snprintf(label, sizeof label, "%s %d %s %dx%d %s", SJIS("名前"), st.nameLimit, SJIS("文字以内 / 台詞"),
                st.columns, st.lines, SJIS("文字以内"));
  form.label = label;
  form.nameBox = true;
  // A copy is sorted, by byte value; st.names keeps the order in which names were added.
  form.list = st.names;
  std::sort(form.list.begin(), form.list.end());
  std::string name = st.name;
  // The name from the last time wins over the list; the first sorted name is offered only when
  // there is none.
  if (name.empty() && !form.list.empty()) name = form.list.front();
  form.initial = {name, AdvStandEditUnconvert(st.line)};
  form.fieldBytes = 510;
  // Runs at each OK press. Capturing st by reference is sound because it is the process-wide
  // state. The 60-byte name fits its 64-byte buffer, but a line of up to 508 bytes can outgrow the
  // 400-byte one and is then reported as too long.
  form.accept = [s, &st](const std::vector<std::string>& f) {
    // The name box gives up to 60 bytes, the field up to 508.
    const std::string n = Cut(f[0], 60), l = Cut(f[1], 508);
    AdvLogError(s, "len=%d / %s", int(l.size()), l.c_str());
    const std::string error = AdvStandEditAccept(&st, n, l);
    if (error.empty()) return true;
    AdvUi()->MessageBox(error.c_str(), SJIS("入力エラー"), AdvBoxKind::Ok, AdvBoxIcon::Warning, true);
    return false;
  };
  std::vector<std::string> fields;
  if (AdvDialogRun(form, &fields)) {
    AdvLogError(s, "STAND EDIT OK");
    AdvSetResult(s, 1);
  } else {
    AdvLogError(s, "STAND EDIT CANCEL");
    AdvSetResult(s, 0);
  }
  return 1;
}

namespace {

// Returns 1 when the text was stored and 0 when the destination was refused; unlike the dialog
// commands it sets no script result.
int GetAccepted(AdvContext* ctx, const AdvArgs& args, const char* text) {
  AdvScript* s = AdvScriptOf(ctx);
  const uint32_t dest = args.u(0);
  if (!(dest & ADV_ARG_STRING_VARIABLE)) {
    AdvLogError(s, SJIS("文字変数ではありません %d"), int32_t(dest));
    return 0;
  }
  // Only string variables 0 to 15 are taken here; edit checks against ADV_STRING_VARIABLES
  // instead.
  if ((dest & 0x0FFFFFFFu) > 15) {
    AdvLogError(s, SJIS("文字変数の番号が異常です %d"), int32_t(dest));
    return 0;
  }
  AdvStoreString(s, dest & 0x0FFFFFFFu, text, std::strlen(text));
  return 1;
}

}  // namespace

int AdvCmd_stand_edit_get_name(AdvContext* ctx, const AdvArgs& args) {
  return GetAccepted(ctx, args, AdvStandEditOf().name);
}
// The text comes in message form, with br breaks rather than CR LF.
int AdvCmd_stand_edit_get_text(AdvContext* ctx, const AdvArgs& args) {
  return GetAccepted(ctx, args, AdvStandEditOf().line);
}

// Empties only the list; the stored name and line stay.
int AdvCmd_stand_edit_list_clear(AdvContext*, const AdvArgs&) {
  AdvStandEditOf().names.clear();
  return 1;
}

int AdvCmd_stand_edit_list_add(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvArgText t;
  const std::string name = t.Decode(s, uint32_t(args[0]));
  // Duplicates are kept, and a name longer than 59 bytes is cut at a character boundary.
  AdvStandEditOf().names.push_back(Cut(name, kAdvStandListNameBytes));
  return 1;
}

int AdvCmd_stand_edit_set_narrow_width(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t setting = args[0];
  AdvStandEditState& st = AdvStandEditOf();
  // The old setting is reported before it is replaced. From the start, a call with 1 gives 0 and
  // sets halfUnit to 1; a following call with 0 gives 1 and sets it back to 2.
  AdvSetResult(s, st.halfUnit == 1 ? 1 : 0);
  st.halfUnit = setting ? 1 : 2;
  return 1;
}

// ---- the posting service this build does not offer ---------------------------------------------

namespace {

// Returns 0 where the dialog commands return 1. The value counts only when result is true;
// otherwise no script result is set here.
int NotSupported(AdvContext* ctx, const char* name, bool result, int32_t value) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvLogError(s, "%s : NOT SUPPORT", name);
  if (result) AdvSetResult(s, value);
  return 0;
}

}  // namespace

int AdvCmd_is_tweet(AdvContext* ctx, const AdvArgs&) { return NotSupported(ctx, "is_tweet", true, 0); }
int AdvCmd_twitter(AdvContext* ctx, const AdvArgs&) { return NotSupported(ctx, "twitter", false, 0); }
// Gives -1, where is_tweet gives 0.
int AdvCmd_result_tweet(AdvContext* ctx, const AdvArgs&) { return NotSupported(ctx, "result_tweet", true, -1); }
// The arguments are ignored, so nothing is written to any variable they name.
int AdvCmd_get_tweet_key(AdvContext* ctx, const AdvArgs&) { return NotSupported(ctx, "get_tweet_key", false, 0); }
int AdvCmd_set_tweet_key(AdvContext* ctx, const AdvArgs&) { return NotSupported(ctx, "set_tweet_key", false, 0); }
int AdvCmd_tweet_authorize(AdvContext* ctx, const AdvArgs&) { return NotSupported(ctx, "tweet_authorize", false, 0); }
