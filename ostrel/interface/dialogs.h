// Group 0x12's text dialogs: the text-edit dialog (`edit`) and the message-input dialog
// (`stand_edit` and its companions), with the pure rules they apply (the counter, the
// conversion of a typed line into message text), and the posting commands this build lacks.
//
// A dialog is answered from KIV_ANSWERS ("text:...", "cancel") when the list is set or there is
// no window; otherwise it is drawn inside the game window and the player answers it
// (dialog_view.cpp). Either way the command waits: no frame advances while a dialog is open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kiv_textfield.h"

// ---- the text-edit dialog ---------------------------------------------------------------------

// The field's size (the dialog's work buffer, terminator included).
constexpr size_t kAdvEditFieldBytes = 1024;

// The initial text as the field shows it: a backslash followed by 'n' becomes CR LF; a backslash
// followed by any other byte stays with that byte; bytes are taken without regard to pairs.
std::string AdvEditInitialText(const char* text);
// The count of a text: LF 1, CR 0, a byte below 0x80 1, a byte of 0x80 or above 2 with the byte
// after it.
int32_t AdvEditCount(const char* text, size_t length);
// The counter ("%d/%d", or "%d/%d(over %d)" past the limit); *okEnabled: 0 < count <= limit.
std::string AdvEditCounter(int32_t count, int32_t limit, bool* okEnabled);

struct AdvTextEditState {
  int32_t limit = 0;
  std::string text;
  std::string title;
};
AdvTextEditState& AdvTextEditOf();

// ---- the message-input dialog -----------------------------------------------------------------

constexpr size_t kAdvStandNameBytes = 64;
constexpr size_t kAdvStandLineBytes = 400;
constexpr size_t kAdvStandListNameBytes = 59;

enum AdvStandEditResult : int { kAdvStandTooLong = 0, kAdvStandConverted = 1, kAdvStandControl = 2, kAdvStandRefused = 3 };

// Converts a typed text into message text ("<br>" line breaks) with `unitLimit` units per line,
// `lines` lines and a one-byte character worth `halfUnit` units. The output (zero-terminated)
// never reaches `outBytes`: a text that would is too long.
AdvStandEditResult AdvStandEditConvert(const char* text, size_t length, int32_t unitLimit, int32_t lines,
                                       int32_t halfUnit, char* out, size_t outBytes);
// An accepted line as the field shows it again: "<br>" as CR LF; the copy stops at "%", "\" or a
// "<" that does not begin "<br>".
std::string AdvStandEditUnconvert(const char* accepted);

struct AdvStandEditState {
  int32_t nameLimit = 0;
  int32_t columns = 0;
  int32_t lines = 0;
  int32_t halfUnit = 2;
  std::vector<std::string> names;  // in the order added
  char name[kAdvStandNameBytes] = {};
  char line[kAdvStandLineBytes] = {};
};
AdvStandEditState& AdvStandEditOf();

// Checks one OK press of the message-input dialog (name and line as typed): fills the accepted
// name and line; "" when both passed, else the message to show (Shift-JIS).
std::string AdvStandEditAccept(AdvStandEditState* st, const std::string& name, const std::string& line);

// Both dialogs' state back to the program's start (tests).
void AdvDialogsResetForTests();

// ---- the dialog a command opens -----------------------------------------------------------------

struct AdvDialogForm {
  std::string caption;                       // Shift-JIS
  std::string label;                         // the description line (Shift-JIS), may be empty
  bool nameBox = false;                      // the message-input dialog's name box above the field
  std::vector<std::string> list;             // the name box's list (sorted), Shift-JIS
  std::vector<std::string> initial;          // the fields' initial texts (name box first)
  size_t fieldBytes = kAdvEditFieldBytes;    // each field's size, terminator included
  // The counter under the field (empty: none) and whether OK is enabled, for the field's text.
  std::function<std::string(const std::string& field, bool* okEnabled)> counter;
  // OK pressed (and enabled): true closes the dialog; false keeps it open (the check showed why).
  std::function<bool(const std::vector<std::string>& fields)> accept;
};

// Runs a dialog to its end: true for OK (the fields as accepted in *fields), false for Cancel.
bool AdvDialogRun(const AdvDialogForm& form, std::vector<std::string>* fields);

// A text as the engine's text drawing shows it plainly: "\", "%" and "<" escaped, CR LF one break.
std::string AdvDialogPlainText(const std::string& sjis);

// The font of a drawn field for the life of the scope: the size, no effect, opened; the
// engine's font settings come back at the end.
class AdvFieldFont {
 public:
  explicit AdvFieldFont(int32_t size);
  ~AdvFieldFont();
  AdvFieldFont(const AdvFieldFont&) = delete;
  AdvFieldFont& operator=(const AdvFieldFont&) = delete;

 private:
  uint16_t size_, effect_;
  uint32_t colour_ = 0, edge_ = 0;
};

// A field's text drawn plainly with the current font from its top left (dialog_view.cpp): the
// byte offset of the character boundary nearest to (x, y) (lines split at CR LF), and the place
// of an offset (x in pixels and its line).
size_t AdvFieldOffsetAt(const std::string& sjis, int32_t x, int32_t y);
void AdvFieldPlace(const std::string& sjis, size_t offset, int32_t* x, int32_t* line);
// The height of a line of the current font.
int32_t AdvFieldLineHeight();
// Draws the selection [from, to) of a field's text as a light band behind it, the text at (x, y)
// of the w x h pixels (before the text is drawn).
void AdvFieldDrawSelection(uint32_t* px, int32_t w, int32_t h, const std::string& sjis, size_t from, size_t to,
                           int32_t x, int32_t y);
// The pointer on the open text field's owner: a press at (x, y) of the text (pixels from the
// text's top left) puts the caret there, a drag selects from the press. *dragging carries the
// press between calls; false when the event is not the field's.
bool AdvFieldPointer(const std::string& sjis, const KivTextFieldPointer& p, int32_t x, int32_t y, bool inside,
                     bool* dragging);

// The dialog drawn in the game window for the player (dialog_view.cpp): 1 OK, 0 Cancel.
int AdvDialogShow(const AdvDialogForm& form, std::vector<std::string>* fields);
