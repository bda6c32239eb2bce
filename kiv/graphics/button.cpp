// Button groups: hit tests by priority, the cells of each state, hover and
// click sounds, and the click reported once its sound has finished.
#include <atomic>

#include "kiv_button.h"
#include "kiv_input.h"
#include "kiv_memory.h"
#include "kiv_sound.h"
#include "sprite_internal.h"

namespace {

// Turns pointer position and mouse keys into a hovered, a pressed and finally a reported sprite
// for each button group. The caller polls a reaction function, and each call makes one step in
// React: it either waits on the pressed sprite's click sound or clears the state and tests the
// entries afresh. A click is therefore reported on a later call than the one that saw it. The
// group owns its entries and sound handles but not the sprites, which must outlive their entries.
struct Item {
  KivSprite* sprite;
  int32_t enabled;
  int32_t unused;
  int32_t base;
  uint32_t flags;
  Item* next;
};

constexpr int kHoverChannels = 5;
constexpr uint32_t kSoundType = 5;

// One switch for all groups, read on each fresh test in React.
std::atomic<uint8_t> g_touchMode{0};

}  // namespace

// Made from zeroed memory with no constructor run, so each member must be valid as zero bytes.
struct KivButtonGroup {
  int32_t reserved[5];
  Item* entries;
  KivSprite* result;
  KivSprite* hover;
  KivSprite* pressed;
  KivSprite* prevResult;
  KivSprite* prevHover;
  KivSprite* prevPressed;
  // The sprite last held down in touch mode; a release turns it into a click.
  KivSprite* touchSelection;
  uint32_t hoverSounds[kHoverChannels];
  uint32_t clickSound;
  int32_t unused;
  // Set when KivButtonSetReaction chose the pressed sprite, whose click sound React has yet to
  // play.
  int32_t clickPending;
};

namespace {

Item* Find(KivButtonGroup* g, KivSprite* s) {
  if (!g || !s) return nullptr;
  for (Item* e = g->entries; e; e = e->next)
    if (e->sprite == s) return e;
  return nullptr;
}

// The rows follow from the entry's base: with base 3, idle is row 3, hover 4 and pressed 5.
void ShowRow(const Item* e, int32_t row) {
  if (!(e->flags & KIV_BUTTON_KEEP_CELL)) KivSpriteRectSetPos(e->sprite, 0, row);
}

// The topmost hit entry's sprite: the smallest priority, the earlier entry on
// ties; none when that entry is disabled.
KivSprite* FindHit(KivButtonGroup* g, int32_t x, int32_t y) {
  const Item* best = nullptr;
  for (const Item* e = g->entries; e; e = e->next) {
    if (!e->sprite || !KivSpriteHit(e->sprite, x, y, (e->flags & KIV_BUTTON_PIXEL_HIT) ? 1 : 0)) continue;
    // The strict comparison keeps the first of equals. New entries go to the head of the list, so
    // on a tie the one added last wins.
    if (!best || e->sprite->priority < best->sprite->priority) best = e;
  }
  // The enabled test comes after the choice, so a disabled button on top still blocks those
  // beneath it.
  return best && best->enabled ? best->sprite : nullptr;
}

void PlayHover(KivButtonGroup* g) {
  // Takes the first handle that is not playing, so quick moves across buttons can overlap their
  // sounds. If all five are busy the first is played again.
  uint32_t h = g->hoverSounds[0];
  for (uint32_t c : g->hoverSounds) {
    if (!KivSoundPlayIs(c)) {
      h = c;
      break;
    }
  }
  if (h) KivSoundPlay(h, 0);
}

void PlayClick(KivButtonGroup* g) {
  if (g->clickSound) KivSoundPlay(g->clickSound, 0);
}

KivButtonGroup* NewGroup(uint32_t hover, uint32_t click) {
  auto* g = static_cast<KivButtonGroup*>(KivMemoryAlloc(sizeof(KivButtonGroup), KIV_MEM_ZERO));
  if (!g) return nullptr;
  g->hoverSounds[0] = hover;
  if (hover)
    for (int i = 1; i < kHoverChannels; ++i) g->hoverSounds[i] = KivSoundCopy(hover, kSoundType);
  g->clickSound = click;
  return g;
}

// One reaction step. `ex`: the caller's position and click, no touch mode and
// no silent flag.
KivSprite* React(KivButtonGroup* g, int32_t x, int32_t y, bool click, bool ex, KivButtonReaction* out) {
  if (!g) {
    KivSetLastError(KIV_ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // While a sprite is pressed no hit test runs and new clicks are ignored.
  if (g->pressed) {
    if (g->clickPending) {
      g->clickPending = 0;
      if (ex || !(g->entries && (g->entries->flags & KIV_BUTTON_SILENT))) PlayClick(g);
    } else if (!KivSoundPlayIs(g->clickSound)) {
      // The sound is over, so the click is reported now. The next call finds nothing pressed and
      // clears the result, so it is seen once.
      g->result = g->pressed;
      g->pressed = nullptr;
    }
  } else {
    // The old hover must be saved before the reset; comparing with it below limits the hover sound
    // to the step that enters a button.
    g->prevResult = g->result;
    g->prevHover = g->hover;
    g->prevPressed = g->pressed;
    g->result = g->hover = g->pressed = nullptr;
    g->hover = (ex || (x >= 0 && y >= 0)) ? FindHit(g, x, y) : nullptr;
    const bool touch = !ex && g_touchMode.load() != 0;
    const uint32_t pushed = KivInputGetKeyPush(), held = KivInputGetKeyOn(), repeat = KivInputGetKeyOnEx();
    for (Item* e = g->entries; e; e = e->next) {
      // Disabled entries are passed over and keep the cell they last showed.
      if (!e->enabled) continue;
      const bool silent = !ex && (e->flags & KIV_BUTTON_SILENT);
      if (e->sprite && e->sprite == g->hover) {
        bool clicked = false;
        if (ex) {
          clicked = click;
        } else if (touch) {
          e->flags |= KIV_BUTTON_REPEAT;
          // Touch clicks on release: while held, the button shows its pressed row and is
          // remembered, and the first step without the key counts as the click.
          if (held & KIV_KEY_LBUTTON) {
            ShowRow(e, e->base + 2);
            g->touchSelection = e->sprite;
            continue;
          }
          clicked = g->touchSelection != nullptr;
          if (clicked) g->touchSelection = nullptr;
        } else if (e->flags & KIV_BUTTON_PUSH) {
          clicked = (pushed & KIV_KEY_LBUTTON) != 0;
        } else if (e->flags & KIV_BUTTON_REPEAT) {
          clicked = ((pushed | repeat) & KIV_KEY_LBUTTON) != 0;
        }
        if (clicked) {
          ShowRow(e, e->base + 2);
          g->pressed = e->sprite;
          if (!silent) PlayClick(g);
          // Here the entries further down the list keep their cells for this step; the Ex form
          // goes on and resets their rows.
          if (!ex) break;
          continue;
        }
        if (g->hover != g->prevHover && !silent) PlayHover(g);
        ShowRow(e, e->base + 1);
      } else {
        // Moving off the remembered button drops it, so a later release does not click.
        if (touch && g->hover != g->touchSelection) g->touchSelection = nullptr;
        ShowRow(e, e->base);
      }
    }
  }
  if (out) *out = KivButtonReaction{g->result, g->hover, g->pressed};
  return g->result;
}

}  // namespace

KivButtonGroup* KivButtonCreateEx(uint32_t hoverSound, uint32_t clickSound, int32_t) {
  // On success the group takes over both handles and releases them in KivButtonRelease. On failure
  // they remain the caller's.
  return NewGroup(hoverSound, clickSound);
}

KivButtonGroup* KivButtonCreate(const char* hoverFile, const char* clickFile) {
  const uint32_t hover = hoverFile ? KivSoundLoad(hoverFile, kSoundType, nullptr) : 0;
  const uint32_t click = clickFile ? KivSoundLoad(clickFile, kSoundType, nullptr) : 0;
  KivButtonGroup* g = NewGroup(hover, click);
  // No group exists to own the loaded sounds, so they are released here.
  if (!g) {
    if (hover) KivSoundRelease(hover);
    if (click) KivSoundRelease(click);
  }
  return g;
}

int KivButtonRelease(KivButtonGroup* g) {
  if (!g) return 0;
  for (Item* e = g->entries; e;) {
    Item* next = e->next;
    KivMemoryFree(e);
    e = next;
  }
  for (uint32_t h : g->hoverSounds)
    if (h) KivSoundRelease(h);
  if (g->clickSound) KivSoundRelease(g->clickSound);
  KivMemoryFree(g);
  return 1;
}

int KivButtonEntryEx(KivButtonGroup* g, KivSprite* s, uint32_t flags) {
  if (!g || !s) {
    KivSetLastError(KIV_ERROR_INVALID_HANDLE);
    return 0;
  }
  auto* e = static_cast<Item*>(KivMemoryAlloc(sizeof(Item), KIV_MEM_ZERO));
  if (!e) return 0;
  e->sprite = s;
  e->enabled = 1;
  e->flags = flags;
  // Added at the head with no check for duplicates; a sprite entered twice needs two deletes, and
  // Find sees only the newer entry.
  e->next = g->entries;
  g->entries = e;
  return 1;
}

int KivButtonEntry(KivButtonGroup* g, KivSprite* s) { return KivButtonEntryEx(g, s, KIV_BUTTON_PUSH); }

int KivButtonDelete(KivButtonGroup* g, KivSprite* s) {
  if (!g || !s) return 0;
  // Walks the links rather than the entries, so removing the head needs no special case.
  for (Item** at = &g->entries; *at; at = &(*at)->next) {
    if ((*at)->sprite != s) continue;
    Item* e = *at;
    *at = e->next;
    KivMemoryFree(e);
    return 1;
  }
  return 0;
}

int KivButtonCtrl(KivButtonGroup* g, KivSprite* s, int32_t enabled) {
  Item* e = Find(g, s);
  if (!e) return 0;
  e->enabled = enabled;
  return 1;
}

int KivButtonGetCtrl(KivButtonGroup* g, KivSprite* s) {
  Item* e = Find(g, s);
  // A result of 0 means either disabled or not in the group.
  return e ? e->enabled : 0;
}

int KivButtonSetPos(KivButtonGroup* g, KivSprite* s, int32_t cell) {
  Item* e = Find(g, s);
  if (!e) return 0;
  e->base = cell;
  // Shows the new cell at once, even for an entry with KIV_BUTTON_KEEP_CELL, which ShowRow would
  // leave alone.
  KivSpriteRectSetPos(s, 0, cell);
  return 1;
}

int32_t KivButtonGetPos(KivButtonGroup* g, KivSprite* s) {
  Item* e = Find(g, s);
  return e ? e->base : -1;
}

KivSprite* KivButtonGetHitSprite(KivButtonGroup* g, int32_t x, int32_t y) {
  if (!g || x < 0 || y < 0) return nullptr;
  return FindHit(g, x, y);
}

int KivButtonHitTest(KivButtonGroup* g, int32_t x, int32_t y) { return KivButtonGetHitSprite(g, x, y) ? 1 : 0; }

KivSprite* KivButtonGetReaction(KivButtonGroup* g, KivButtonReaction* out) {
  return React(g, KivInputGetMouseX(), KivInputGetMouseY(), false, false, out);
}

KivSprite* KivButtonGetReactionEx(KivButtonGroup* g, int32_t x, int32_t y, int32_t click, KivButtonReaction* out) {
  return React(g, x, y, click != 0, true, out);
}

int KivButtonSetReaction(KivButtonGroup* g, KivSprite* s) {
  // Ignored while another press is still being processed. Otherwise the next reaction call plays
  // the click sound, and a later one reports the sprite.
  if (g && !g->pressed) {
    g->pressed = s;
    g->clickPending = 1;
  }
  return 0;
}

int KivButtonIsProcessing(KivButtonGroup* g) { return g && g->pressed ? 1 : 0; }

int KivButtonReset(KivButtonGroup* g, KivSprite* s) {
  if (!g) return 0;
  g->clickPending = 0;
  g->touchSelection = nullptr;
  g->result = g->hover = g->pressed = nullptr;
  g->prevResult = g->prevHover = g->prevPressed = nullptr;
  // The state is already cleared here, so a 0 does not mean that nothing happened; 1 means the
  // given sprite was found and disabled as well.
  if (!s) return 0;
  Item* e = Find(g, s);
  if (!e) return 0;
  e->enabled = 0;
  return 1;
}

int KivButtonMode(int32_t mode) {
  // Only the low eight bits count, so 256 turns touch mode off just as 0 does.
  g_touchMode.store(static_cast<uint8_t>(mode & 0xFF));
  return 1;
}
