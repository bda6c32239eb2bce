// The text field: typed text (with the system's input method) for the one field
// of the game that has the keyboard, and the answers of text dialogs.
//
// While a field is open the window thread runs the system's text input with
// the field's rectangle (the input method shows its candidates beside it),
// turns typed text and the composition into Shift-JIS (characters Shift-JIS
// lacks are dropped) and keeps every key press away from the game's key words
// (releases still reach them; Alt combinations too). Backspace, Delete, the
// arrows, Home and End edit the text; Return makes a line break (CR LF) in a
// multi-line field; Return in a one-line field, Escape and Tab are kept for the
// owner (KivTextFieldTakeKeys), as are Up and Down; Ctrl+C, Ctrl+X and Ctrl+V copy, cut and paste
// the selection (the whole text when nothing is selected) through the system clipboard; typed
// text, Backspace and Delete replace a selection. The text holds at most
// KIV_TEXTFIELD_MAX_BYTES - 1 bytes; typing past that is dropped.
//
// The game thread draws the field itself (text, composition, selection and
// caret) with the engine's fonts, and so it also places the caret where the
// pointer points: while a field is open the left button's presses and
// releases, and the pointer's moves while the button is held, are noted for
// the owner (KivTextFieldTakePointer, virtual-screen pixels; they reach the
// game's key words as well), who measures its text and calls
// KivTextFieldSelect. Threads: any thread; open, move and close wait for the window
// thread.
#pragma once

#include <stdint.h>

#include "kiv_export.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KIV_TEXTFIELD_MAX_BYTES 4096
#define KIV_TEXTFIELD_MULTILINE 1

#define KIV_TEXTFIELD_KEY_ENTER 1
#define KIV_TEXTFIELD_KEY_ESCAPE 2
#define KIV_TEXTFIELD_KEY_TAB 4
#define KIV_TEXTFIELD_KEY_BACKTAB 8
#define KIV_TEXTFIELD_KEY_UP 16
#define KIV_TEXTFIELD_KEY_DOWN 32

// Opens the field at (x, y, width, height) in client pixels with an empty text
// (an open field is moved and emptied). flags: KIV_TEXTFIELD_MULTILINE. Returns 1.
KIV_API int KivTextFieldOpen(int32_t x, int32_t y, int32_t width, int32_t height, int32_t flags);
// Moves the open field. Returns 1, 0 when none is open.
KIV_API int KivTextFieldMove(int32_t x, int32_t y, int32_t width, int32_t height);
// Closes the field (text input stops). Returns 1, 0 when none was open.
KIV_API int KivTextFieldClose(void);
KIV_API int KivTextFieldIsOpen(void);
// Replaces the text (cut to the field's size on a character boundary; the
// caret goes to its end; the composition is dropped). Returns its length.
KIV_API int32_t KivTextFieldSetText(const char* textSjis);
// Copies the text (at most capacity - 1 bytes, cut on a character boundary,
// zero-terminated). Returns the text's whole length.
KIV_API int32_t KivTextFieldGetText(char* out, int32_t capacity);
// The caret's byte offset in the text.
KIV_API int32_t KivTextFieldGetCaret(void);
// Copies the input method's composition (as KivTextFieldGetText) and its caret
// in characters. Returns its whole length (0: none).
KIV_API int32_t KivTextFieldGetComposition(char* out, int32_t capacity, int32_t* caret);
// Counts every change of the text or the composition.
KIV_API uint32_t KivTextFieldChangeCount(void);
// The KIV_TEXTFIELD_KEY_ bits pressed since the last call (cleared).
KIV_API uint32_t KivTextFieldTakeKeys(void);

// Sets the selection: the anchor and the caret as byte offsets into the text
// (each moved back to a character boundary and kept within the text; equal
// offsets select nothing). Returns 1, 0 when no field is open.
KIV_API int KivTextFieldSelect(int32_t anchor, int32_t caret);
// The selection's other end (the caret's offset when nothing is selected).
KIV_API int32_t KivTextFieldGetAnchor(void);

#define KIV_TEXTFIELD_POINTER_PRESS 1
#define KIV_TEXTFIELD_POINTER_DRAG 2
#define KIV_TEXTFIELD_POINTER_RELEASE 3
typedef struct KivTextFieldPointer {
  int32_t kind;  // KIV_TEXTFIELD_POINTER_
  int32_t x, y;  // virtual-screen pixels (-1 outside the screen)
} KivTextFieldPointer;
// Takes the oldest pointer event noted while the field is open (at most 64
// wait; closing the field drops them). Returns 1 with *out filled, 0 when none.
KIV_API int KivTextFieldTakePointer(KivTextFieldPointer* out);

// A dialog's own loop on the game thread (the frame loop waits meanwhile): leaves
// the render lock this thread holds, draws and shows one frame of the active
// list, waits a frame's time and takes the lock again; the scripted input of
// the next frame plays. Returns 0 once the program is ending or the frame cap
// (KIV_MAX_FRAMES) is reached (the dialog should close), else 1.
KIV_API int KivTextFieldModalFrame(void);

// The answer of a text dialog named by its caption (Shift-JIS). With
// KIV_ANSWERS set or without a window: the next "text:..." answer gives 1 and
// its fields in out (Shift-JIS, each zero-terminated, one after another, cut to
// capacity; line breaks as CR LF) with their number in *fields; "cancel", the
// list's end or another answer gives 0 (cancel). With a window or scripted
// input (KIV_INPUT) and no list: -1, the dialog asks the player.
KIV_API int KivDialogAnswer(const char* captionSjis, char* out, int32_t capacity, int32_t* fields);

// The next KIV_ANSWERS answer for a message box (yesNo: 1 for a Yes/No box, 0 for an OK box):
// 1 yes or ok, 0 no, -1 when the list holds no box answer next (the box then asks or takes its
// default). The program's own boxes take their answers here, so that its questions, the
// library's boxes and the text dialogs read one list in order. Any thread.
KIV_API int KivAnswerTake(int32_t yesNo);

// Asks a message box drawn in the game's window over its frames (texts UTF-8; yesNo: 1 for a
// Yes/No box, 0 for an OK box; defaultYes: the answer when the program ends first), answered with
// the keyboard or the pointer: 1 yes or ok, 0 no. -1 when it cannot be asked there (no frame
// drawn yet or any more, headless without scripted input or for a notice, KIV_ANSWERS set, or
// another box open): the caller shows it its own way. Any thread.
KIV_API int KivMessageBoxInWindow(const char* textUtf8, const char* captionUtf8, int32_t yesNo, int32_t defaultYes);

#ifdef __cplusplus
}
#endif
