// Choices (command group 0x06).
#include "ostrel/engine/handlers.h"
#include "ostrel/interface/choices.h"

#include <cstring>

#include "ostrel/engine/boot.h"
#include "ostrel/engine/hooks.h"
#include "ostrel/engine/kiv_binding.h"
#include "ostrel/engine/script.h"
#include "ostrel/engine/vm.h"
#include "ostrel/graphics/graphic.h"
#include "ostrel/interface/buttons.h"
#include "ostrel/interface/text_window.h"
#include "ostrel/save/save_state.h"

namespace {

// A call in the script is three 4-byte words: kCallCommand, the command's code, and a destination
// word. The code's high half is the group, so 0x60002 is command 2 of group 6.
constexpr uint32_t kCallCommand = 0x00010017u;
constexpr uint32_t kEndSelect = 0x60003u;
constexpr uint32_t kSelectItem = 0x60002u;

// Where the message window takes part: showing or hiding it with the choice.
void WindowShow(AdvContext* ctx, int show) { AdvTextShow(ctx, show ? 1 : 0); }

// `end_select` turns these off again on each run, so whatever ends a choice has to turn them back
// on; Decide and AdvSelectCancel both do.
void EnableSystemButtons(AdvContext* ctx, int on) {
  for (int k : {3, 17, 18}) ctx->buttons.systemButtons[k].enabled = on;
}

void ReleaseItems(AdvContext* ctx) {
  AdvSelect& c = ctx->select;
  // The clamp keeps a count outside 0 to kAdvSelectItems from reaching past the arrays. The count
  // itself is left as it was; the nulled pointers mark the items as gone.
  const int n = c.count < 0 ? 0 : (c.count > kAdvSelectItems ? kAdvSelectItems : c.count);
  KivRenderList* list = gKiv.KivRenderGetActive();
  gKiv.KivSpriteReleaseArray(list, c.items, n);
  gKiv.KivSpriteReleaseArray(list, c.texts, n);
  for (int i = 0; i < n; i++) c.items[i] = c.texts[i] = nullptr;
}

// The capture that makes a save made during the choice resume at this `select`.
void CaptureAtSelect(AdvContext* ctx) {
  AdvScript* s = AdvScriptOf(ctx);
  if (ctx->save.lock) return;
  const uint32_t pc = s->vm.pc;
  // By now pc is past the three words of the `select` call, so 12 bytes back is its first word:
  // 0x120 becomes 0x114. This holds only until the first FetchWord, so the capture must come
  // before the item loop.
  s->vm.pc = pc - 12;
  AdvSaveStateCapture(ctx);
  s->vm.pc = pc;
}

bool FetchWord(AdvScript* s, uint32_t* w) {
  // The sum is made in 64 bits so that a pc near the top of the range can't wrap and pass the
  // test. On failure pc stays where it was.
  if (uint64_t(s->vm.pc) + 4 > s->vm.size) return false;
  std::memcpy(w, s->vm.code + s->vm.pc, 4);
  s->vm.pc += 4;
  return true;
}

// Builds item k from the arguments of its `select_item` (text, label, x, y, flags, cell). Returns
// -1 on failure, 0 for an item not shown, 1 for an item built.
int BuildItem(AdvContext* ctx, const AdvArgs& args, int k) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvSelect& c = ctx->select;
  const int32_t x = args[2];
  const int32_t y = args[3];
  const uint32_t flags = args.u(4);
  const int32_t cell = args[5];
  char name[32] = {};
  AdvGetArgFileName(s, name, c.picture, 1);
  // The label goes into slot k before the shown test. An item not shown returns 0, k doesn't
  // advance, and the next item overwrites the slot.
  c.labels[k] = args.Label(1);
  if (!(flags & 1u)) return 0;
  const int32_t priority = ctx->engine.layerPriorityBase + 4871;
  c.items[k] = AdvSpriteCreateFromNameOnWorker(name, AdvBoot().screenWidth, AdvBoot().screenHeight, priority,
                                               AdvVmSkipping(s) != 0);
  c.cells[k] = cell;
  c.flags[k] = flags;
  uint8_t buffer[kAdvSelectTextBytes + 4] = {};
  const char* text = args.Text(0, buffer, sizeof buffer);
  c.texts[k] = gKiv.KivSpriteCreateText(gKiv.KivRenderGetActive(), text, priority, 0xFFFFFFFFu);
  if (!c.texts[k]) {
    AdvLogError(s, SJIS("select CreateText 失敗[%s]"), text);
    return -1;
  }
  // Flag 2 marks a choosable item. The others keep their colour at about half alpha: 0xFF336699
  // becomes 0x7F336699.
  if (flags & 2u) {
    if (c.items[k]) gKiv.KivSpriteSetColor(c.items[k], c.colours[0]);
  } else {
    if (c.items[k]) gKiv.KivSpriteSetColor(c.items[k], (c.colours[0] & 0x00FFFFFFu) | 0x7F000000u);
    gKiv.KivSpriteSetColor(c.texts[k], 0x7FFFFFFFu);
  }
  KivSpriteInfo item{}, txt{};
  if (c.items[k]) {
    gKiv.KivSpriteRectSetPos(c.items[k], 0, cell);
    gKiv.KivSpriteSetPos(c.items[k], float(x), float(y), 0);
    gKiv.KivSpriteGetInfo(c.items[k], &item);
  }
  gKiv.KivSpriteGetInfo(c.texts[k], &txt);
  // The text is centred on the picture's cell: with x = 100, a cell 300 wide and a text 120 wide,
  // it starts at 100 + 150 - 60 = 190. Without a picture, `item` stays zero and the text is
  // centred on (x, y) itself.
  gKiv.KivSpriteSetPos(c.texts[k], float(x + (item.cellWidth >> 1) - (txt.cellWidth >> 1)),
                       float(y + (item.cellHeight >> 1) - (txt.cellHeight >> 1)), 0);
  if (c.items[k]) gKiv.KivSpriteViewCtrl(c.items[k], 1);
  gKiv.KivSpriteViewCtrl(c.texts[k], 1);
  std::strncpy(c.itemText[k], text, kAdvSelectTextBytes - 1);
  ADV_TRACE(s, "select[%d] %s, %d, %d", k, text, x, y);
  return 1;
}

// A failed list: the items built so far are released (nothing else could reach them).
int FailList(AdvContext* ctx, int built) {
  // ReleaseItems goes by the count, which `select` sets only once its list is complete, so the
  // number built has to be stored first.
  ctx->select.count = built;
  ReleaseItems(ctx);
  ctx->select.count = 0;
  return 0;
}

void Decide(AdvContext* ctx, int i) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvSelect& c = ctx->select;
  // pc is set to the chosen label first, because `end_select` may then push it as the return
  // address of the decide process: that process runs and comes back to the chosen branch.
  s->vm.pc = s->vm.labelOrigin + c.labels[i];
  ReleaseItems(ctx);
  ctx->textWindow.autoOnce = 0;
  AdvButtonSetDeadTime(ctx, 100);
  EnableSystemButtons(ctx, 1);
  // Clearing the input keeps the click that decided the item from also acting on what comes next.
  gKiv.KivInputClear();
  AdvSaveStatePack(ctx);
  AdvMessagePost(s, 2, 1);
  if (AdvTraceOn(s)) AdvTrace(s, 16, "SELECT[%s]", c.itemText[i]);
  AdvHistorySave(ctx);
}

void JumpKind0(AdvScript* s, uint32_t label) {
  // Calls made in a row run in reverse: each one pushes the target of the one before it as its
  // return address.
  AdvReturnPush(s, ADV_TAG_RETURN, s->vm.pc, ADV_RETURN_CONTINUE);
  s->vm.pc = s->vm.labelOrigin + label;
}

}  // namespace

void AdvSelectShow(AdvContext* ctx, int visible) {
  AdvSelect& c = ctx->select;
  // While this is 0, `end_select` goes on waiting but takes no key or pointer input. The sprites
  // stay alive, so showing them again needs only their colours.
  c.shown = visible;
  for (int i = 0; i < c.count && i < kAdvSelectItems; i++) {
    const bool choosable = (c.flags[i] & 2u) != 0;
    const uint32_t item = !visible ? 0 : choosable ? c.colours[0] : ((c.colours[0] & 0x00FFFFFFu) | 0x7F000000u);
    const uint32_t text = !visible ? 0 : choosable ? 0xFFFFFFFFu : 0x7FFFFFFFu;
    if (c.items[i]) gKiv.KivSpriteSetColor(c.items[i], item);
    if (c.texts[i]) gKiv.KivSpriteSetColor(c.texts[i], text);
  }
}

void AdvSelectCancel(AdvContext* ctx) {
  AdvSelect& c = ctx->select;
  // Built items fill the slots from 0 without gaps, so an empty slot 0 means no choice is running,
  // and a second cancel does nothing.
  if (!c.items[0] && !c.texts[0]) return;
  ReleaseItems(ctx);
  AdvButtonSetDeadTime(ctx, 100);
  EnableSystemButtons(ctx, 1);
  gKiv.KivInputClear();
  AdvMessagePost(AdvScriptOf(ctx), 2, 1);
}

void AdvSelectRelease(AdvContext* ctx) {
  AdvHookNote("AdvSelectRelease");
  AdvSelect& c = ctx->select;
  KivRenderList* list = gKiv.KivRenderGetActive();
  // This goes through all slots whatever the count says, so sprites of a half-built list are found
  // too. The zero-fill also drops the colours, picture, process labels and lock.
  for (int i = 0; i < kAdvSelectItems; i++) {
    if (c.items[i]) gKiv.KivSpriteRelease(list, c.items[i]);
    if (c.texts[i]) gKiv.KivSpriteRelease(list, c.texts[i]);
  }
  std::memset(&c, 0, sizeof c);
}

int AdvCmd_select_init(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvSelect& c = ctx->select;
  c.picture = args.u(0);
  // Alpha is forced to full, so the script gives only RGB. Colour 0 is an item's normal colour,
  // colour 1 the one under the pointer.
  for (int k = 0; k < 3; k++) c.colours[k] = args.u(1 + k) | 0xFF000000u;
  if (AdvTraceOn(s)) {
    char name[32] = {};
    args.Name(0, name, 0);
    AdvTrace(s, 10, "select_init %.32s, %X, %X, %X", name, c.colours[0], c.colours[1], c.colours[2]);
  }
  return 1;
}

// Reads the script's words itself up to `end_select`: core words are executed so that they push
// the item arguments, each `select_item` becomes a BuildItem call, and anything else fails the
// list.
int AdvCmd_select(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvSelect& c = ctx->select;
  // A choice reached while skipping ends the skip and starts afresh from the captured state.
  if (s->skip.historySkip || s->skip.sceneSkip) {
    if (s->skip.historySkip) {
      AdvLogError(s, "cancel history skip select\n pont=%x save=%x", s->skip.historyTarget,
                  uint32_t(ctx->engine.historyPoint[1]));
      s->skip.historySkip = 0;
    } else {
      gKiv.KivEndUpdate(10);
      ADV_TRACE(s, "cancel scene skip select\n");
      AdvLogError(s, "  scene skip time = %d ms", int(AdvNow(s) - s->skip.sceneStart));
      s->skip.sceneSkip = 0;
    }
    // The skip flag is cleared before this, since the restore brings the machine back to this same
    // `select`, which must then build its items instead of cancelling again.
    CaptureAtSelect(ctx);
    AdvSaveStateRestore(ctx);
    return 1;
  }
  CaptureAtSelect(ctx);
  WindowShow(ctx, args[0]);
  // k counts the items built and n all `select_item` calls, so the limit on n also keeps k in
  // range. With the second of three items not shown, the third lands in slot 1, and the get_select
  // commands report it as 1.
  int k = 0, n = 0;
  for (;;) {
    uint32_t w = 0;
    if (!FetchWord(s, &w)) {
      AdvLogError(s, SJIS("[%d]select命令の形式に誤りがあります。"), int(s->vm.pc));
      return FailList(ctx, k);
    }
    if (w != kCallCommand) {
      if (!AdvVmExecCoreWord(s, w)) {
        AdvLogError(s, SJIS("[%d]select命令の形式に誤りがあります。"), int(s->vm.pc));
        return FailList(ctx, k);
      }
      continue;
    }
    uint32_t code = 0, dst = 0;
    if (!FetchWord(s, &code) || !FetchWord(s, &dst)) {
      AdvLogError(s, SJIS("[%d]select命令の形式に誤りがあります。"), int(s->vm.pc));
      return FailList(ctx, k);
    }
    if (code == kEndSelect) {
      // The rewind leaves `end_select` to be dispatched as a command of its own, which then runs
      // the choice.
      AdvVmRewind(s);
      c.cursor = -1;
      c.count = k;
      c.shown = 1;
      c.stateWord = 0;
      AdvMessagePost(s, 2, 0);
      return 1;
    }
    if (code != kSelectItem) {
      AdvLogError(s, SJIS("[%d]select命令の形式に誤りがあります。"), int(s->vm.pc));
      return FailList(ctx, k);
    }
    if (n == kAdvSelectItems) {
      AdvLogError(s, SJIS("[%d]select命令が多すぎます。"), int(s->vm.pc));
      return FailList(ctx, k);
    }
    // The machine ran the item's argument pushes; its call is not dispatched, so its arguments
    // are taken here, as the machine would take them.
    const AdvArgs item(s, {AdvStackPop(s), AdvStackPop(s), AdvStackPop(s), AdvStackPop(s), AdvStackPop(s),
                           AdvStackPop(s)});
    const int r = BuildItem(ctx, item, k);
    // The failed item's picture may already be in slot k, so the release has to cover k + 1 slots.
    if (r < 0) return FailList(ctx, k + 1);
    k += r;
    n++;
  }
}

int AdvCmd_select_item(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvLogError(s, SJIS("[%d]意味のないselect命令が呼び出されました。"), int(s->vm.pc));
  return 0;
}

int AdvCmd_end_select(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvSelect& c = ctx->select;
  const uint32_t pushed = gKiv.KivInputGetKeyPush();
  EnableSystemButtons(ctx, 0);
  // Rewinding makes this command run again on the next frame, and the yield lets that frame pass.
  // Decide ends the loop by overwriting pc.
  if (AdvVmRewind(s)) s->vm.yield = 1;
  if (!c.shown) return 1;
  if (c.count <= 0) {
    AdvLogError(s, SJIS("[%d]意味のないend_select命令が呼び出されました。"), int(s->vm.pc));
    return 1;
  }
  const int count = c.count > kAdvSelectItems ? kAdvSelectItems : c.count;
  if (pushed & 0x180u) {
    if (pushed & 0x80u) {
      // The cursor stops at both ends instead of wrapping. From the initial -1 either key leads to
      // item 0.
      c.cursor = c.cursor <= 0 ? 0 : c.cursor - 1;
    } else {
      c.cursor = c.cursor + 1 > count - 1 ? count - 1 : c.cursor + 1;
    }
    if (c.items[c.cursor]) {
      KivSpriteInfo info{};
      gKiv.KivSpriteGetInfo(c.items[c.cursor], &info);
      // The keys only move the pointer to the item's centre; the hit test of a later frame then
      // lights the item up.
      gKiv.KivCursorSetPos(AdvTruncSat(info.posX) + (info.cellWidth >> 1),
                           AdvTruncSat(info.posY) + (info.cellHeight >> 1));
    }
    return 1;
  }
  const int32_t mx = gKiv.KivInputGetMouseX(), my = gKiv.KivInputGetMouseY();
  const uint32_t clicks = AdvButtonClickKeys(ctx);
  uint32_t current = 0;
  for (int i = 0; i < count; i++) {
    if (!(c.flags[i] & 2u) || !c.items[i]) continue;
    // An item's cells are base and, under the pointer, base + 1. The lock makes all items use
    // cells 0 and 1.
    const int32_t base = c.lock ? 0 : c.cells[i];
    if (gKiv.KivSpriteHit(c.items[i], mx, my, 0)) {
      gKiv.KivSpriteSetColor(c.items[i], c.colours[1]);
      if (c.texts[i]) gKiv.KivSpriteSetColor(c.texts[i], c.colours[1]);
      gKiv.KivSpriteRectSetPos(c.items[i], 0, base + 1);
      if (clicks & (0x800000u | 0x2u | 0x4u)) {
        Decide(ctx, i);
        // Item numbers are stored plus one so that 0 can mean none; 0x200 marks a decision, so
        // deciding item 1 gives 0x202. The loop must stop here because Decide has released the
        // sprites.
        current = uint32_t(i + 1) | 0x200u;
        break;
      }
      current = uint32_t(i + 1);
    } else {
      gKiv.KivSpriteSetColor(c.items[i], c.colours[0]);
      if (c.texts[i]) gKiv.KivSpriteSetColor(c.texts[i], c.colours[0]);
      gKiv.KivSpriteRectSetPos(c.items[i], 0, base);
    }
  }
  const uint32_t previous = c.stateWord & 0xFFFFu;
  if (current != previous) {
    if (current & 0x200u) {
      if (c.decideLabel) JumpKind0(s, c.decideLabel);
    } else if (current != 0) {
      if (c.hoverLabel) JumpKind0(s, c.hoverLabel);
    }
    // Pushed last, the leave process runs first: moving from one item to another runs leave, then
    // hover, then returns to the waiting `end_select`.
    if (previous != 0 && c.leaveLabel) JumpKind0(s, c.leaveLabel);
  }
  // The low half holds this frame's item and the high half the last frame's. Leaving item 1 for
  // empty space gives 0x00020000.
  c.stateWord = (c.stateWord << 16) | current;
  return 1;
}

int AdvCmd_select_clear(AdvContext* ctx, const AdvArgs&) {
  ReleaseItems(ctx);
  ADV_TRACE(AdvScriptOf(ctx), "select_clear");
  return 1;
}

int AdvCmd_select_set_offset(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t item = args[0];
  const int32_t value = args[1];
  if (!args.Index(0, kAdvSelectItems, "select_set_offset : item out of range %d")) return 1;
  // Each step of the offset is three cells: a value of 2 gives cell 6, and 7 under the pointer.
  // BuildItem writes the cell too, so an offset set before `select` is lost for the slots it
  // builds.
  ctx->select.cells[item] = int32_t(uint32_t(value) * 3u);
  ADV_TRACE(s, "select_set_offset %d, %d", item, value);
  return 1;
}

int AdvCmd_select_set_process(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t hover = args[0], leave = args[1], decide = args[2];
  // A label of 0 means no process for that event. The labels stay set for later choices.
  ctx->select.hoverLabel = args.Label(0);
  ctx->select.leaveLabel = args.Label(1);
  ctx->select.decideLabel = args.Label(2);
  ADV_TRACE(s, "select_set_process %d, %d, %d", hover, leave, decide);
  return 1;
}

int AdvCmd_select_lock(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  ctx->select.lock = args[0];
  ADV_TRACE(s, "select_lock %d", ctx->select.lock);
  return 1;
}

int AdvCmd_get_select_on_key(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(ctx);
  // The low byte leaves out the decision mark, so 0x202 gives 1; no item gives -1.
  const int32_t v = int32_t(ctx->select.stateWord & 0xFF) - 1;
  ADV_TRACE(s, "[%d]get_select_on_key", v);
  AdvSetResult(s, v);
  return 1;
}

int AdvCmd_get_select_pull_key(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(ctx);
  // This is the item of the frame before: 0x00020000 gives 1.
  const int32_t v = int32_t((ctx->select.stateWord >> 16) & 0xFF) - 1;
  ADV_TRACE(s, "[%d]get_select_pull_key", v);
  AdvSetResult(s, v);
  return 1;
}

int AdvCmd_get_select_push_key(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(ctx);
  const uint32_t st = ctx->select.stateWord;
  // The decided item stays readable after the choice, since the state word is next reset by a
  // completed `select`.
  const int32_t v = (st & 0x200u) ? int32_t(st & 0xFF) - 1 : -1;
  ADV_TRACE(s, "[%d]get_select_push_key", v);
  AdvSetResult(s, v);
  return 1;
}
