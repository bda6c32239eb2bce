// The player name: set by the script, or typed by the player into a text field laid over the game
// window (the library's text field, drawn here each frame with the engine's fonts), checked,
// reset and taken by the script's own buttons; "/n" in messages expands to it (text_layout.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

struct AdvContext;
struct KivSprite;

// The open entry (AdvPlayerName::editWindow points at it).
struct AdvPlayerNameEdit {
  int32_t state;                // 1 open, 2 tested and accepted
  int32_t widthSeen, heightSeen, modeSeen;
  int32_t x, y, width, height, fontHeight;                       // virtual-screen pixels
  int32_t windowX, windowY, windowWidth, windowHeight, windowFontHeight;  // window pixels
  KivSprite* sprite;            // the field as drawn (virtual-screen pixels)
  uint32_t drawnChanges;        // the field's change count when it was drawn
  bool dragging;                // the left button went down in the field and is held
};

// The window as the layout sees it.
struct AdvPlayerNameWindow {
  int32_t width, height;        // client size (the picture's size in full screen)
  int32_t fullScreen;
  int32_t posX, posY;           // the picture's position in full screen
  int32_t virtualWidth, virtualHeight;
};

// Lays the entry out for the window: false (nothing changed) when size and mode are the ones
// seen last; else the window values are the script's scaled by window / virtual size (the font
// by the horizontal factor), offset by the picture's position in full screen.
bool AdvPlayerNameLayout(AdvPlayerNameEdit* e, const AdvPlayerNameWindow& w);

// The check of a typed name: 1 when it holds no half-width character, is not empty and is not
// only full-width spaces, and is at most 32 bytes (the name's size).
int AdvPlayerNameAcceptable(const char* text, size_t length);

// AdvPlayerNameClose (hooks.h) closes the open entry: the field, its sprite, the record.
// The frame's drawing of the open entry's field (text, composition, selection and caret), after
// the pointer's presses and drags in it.
void AdvPlayerNameFrame(AdvContext* ctx);
