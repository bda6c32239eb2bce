// Command group 0x0E: the backlog page's settings, opening, scrolling and closing, reading
// entries back and the page decorations; and the message window's commands that record a
// message without showing it (set_history, set_history_resume) or switch recording.
#include <cstring>
#include <vector>

#include "ostrel/engine/handlers.h"
#include "ostrel/engine/boot.h"
#include "ostrel/engine/kiv_binding.h"
#include "ostrel/engine/script.h"
#include "ostrel/engine/vm.h"
#include "ostrel/interface/buttons.h"
#include "ostrel/interface/history.h"
#include "ostrel/interface/text_window.h"
#include "ostrel/sound/sound.h"

namespace {

// The argument value that stands for "no file" or "no voice". LoadSound, FileName and SetHistory
// test for it before they ask for a name.
constexpr uint32_t kNoArg = 0x0FFFFFFFu;

// Stops, releases and clears a loaded sound.
void ReleaseSound(uint32_t& handle) {
  // A zero handle means nothing is loaded, so a second release does nothing. The handle comes by
  // reference and is cleared below, which keeps a released sound from being stopped or released
  // again through the same field.
  if (!handle) return;
  gKiv.KivSoundStop(handle);
  gKiv.KivSoundRelease(handle);
  handle = 0;
}

// Loads a file argument as a type-5 sound (0 when it names nothing or fails).
uint32_t LoadSound(AdvScript* s, uint32_t file) {
  // Both 0 and kNoArg mean silence for a sound argument. FileName differs: it skips the lookup for
  // kNoArg alone and passes 0 on.
  if (file == 0 || file == kNoArg) return 0;
  char name[33] = {};
  AdvGetArgFileName(s, name, file, 1);
  return name[0] ? AdvSoundLoad(s, name, 5, nullptr, 1.0f) : 0;
}

// Clears the whole field before the lookup, so kNoArg leaves an empty name rather than the
// previous one. The field has 32 bytes and need not end in a zero, which is why traces go through
// Name33.
void FileName(AdvScript* s, char out[32], uint32_t file) {
  std::memset(out, 0, 32);
  if (file != kNoArg) AdvGetArgFileName(s, out, file, 1);
}

// Field of 32 bytes as a terminated string for traces.
struct Name33 {
  // One byte longer than the field and zeroed first: the copy fills bytes 0 to 31 and byte 32
  // stays the terminator.
  char text[33] = {};
  explicit Name33(const char* field) { std::memcpy(text, field, 32); }
};

}  // namespace

// Sets the page's layout and puts the settings of other commands back to defaults: the page
// rectangle becomes the whole virtual screen and the icon goes off with its name cleared. A script
// that wants its own rectangle or icon must therefore call history_set_rect and history_set after
// this command, not before it.
int AdvCmd_history_init(AdvContext* ctx, const AdvArgs& a) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvHistory& h = ctx->history;
  h.namePos[0] = a[0];
  h.namePos[1] = a[1];
  h.textPos[0] = a[2];
  h.textPos[1] = a[3];
  h.iconPos[0] = a[4];
  h.iconPos[1] = a[5];
  h.lineGap = a[6];
  // The script's colours count as plain RGB: the top byte is forced to FF, so 0x00FF8040 becomes
  // 0xFFFF8040, fully opaque. The trace below still prints the values as they were passed.
  h.normalColour = uint32_t(a[7]) | 0xFF000000u;
  h.hoverColour = uint32_t(a[8]) | 0xFF000000u;
  h.pageRect[0] = 0;
  h.pageRect[1] = 0;
  h.pageRect[2] = AdvBoot().screenWidth;
  h.pageRect[3] = AdvBoot().screenHeight;
  std::memset(h.entries, 0, sizeof h.entries);
  h.iconOn = 0;
  std::memset(h.iconPicture, 0, sizeof h.iconPicture);
  ADV_TRACE(s, "history_init %d, %d, %d, %d, %d, %d, %d, 0x%x, 0x%x", a[0], a[1], a[2], a[3], a[4], a[5], a[6],
            uint32_t(a[7]), uint32_t(a[8]));
  return 1;
}

int AdvCmd_history_begin(AdvContext* ctx, const AdvArgs&) {
  AdvHistoryOpen(ctx);
  ADV_TRACE(AdvScriptOf(ctx), "history_begin");
  return 1;
}

int AdvCmd_history_end(AdvContext* ctx, const AdvArgs&) {
  AdvHistoryClose(ctx);
  ADV_TRACE(AdvScriptOf(ctx), "history_end");
  return 1;
}

int AdvCmd_history_get_count(AdvContext* ctx, const AdvArgs&) {
  return AdvResult(AdvScriptOf(ctx), ctx->history.count);
}

int AdvCmd_history_set_pos(AdvContext* ctx, const AdvArgs& args) {
  const int32_t p = args[0];
  // The page is built again only when the position differs from the current one, so a script may
  // send the same position repeatedly without the cost of a rebuild.
  if (p != ctx->history.position) AdvHistoryBuildPage(ctx, p);
  return 1;
}

int AdvCmd_history_get_height(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(ctx);
  ADV_TRACE(s, "[%d] history_get_height", ctx->history.pageHeight);
  return AdvResult(s, ctx->history.pageHeight);
}

int AdvCmd_history_update(AdvContext* ctx, const AdvArgs&) {
  AdvHistoryUpdate(ctx);
  return 1;
}

int AdvCmd_history_get_pos(AdvContext* ctx, const AdvArgs&) {
  return AdvResult(AdvScriptOf(ctx), ctx->history.position);
}
int AdvCmd_history_get_scroll_max(AdvContext* ctx, const AdvArgs&) {
  return AdvResult(AdvScriptOf(ctx), ctx->history.scrollMax);
}
int AdvCmd_history_get_page_lines(AdvContext* ctx, const AdvArgs&) {
  return AdvResult(AdvScriptOf(ctx), ctx->history.linesOnPage);
}

// Replaces the full-screen rectangle that history_init sets. The four values are taken in argument
// order and are not compared with the screen size.
int AdvCmd_history_set_rect(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t* r = ctx->history.pageRect;
  for (int k = 0; k < 4; k++) r[k] = args[k];
  ADV_TRACE(s, "history_set_rect %d, %d, %d, %d", r[0], r[1], r[2], r[3]);
  return 1;
}

// Besides the reset of the backlog itself, elements 1 and 2 of the engine's historyPoint go back
// to 0; element 0 is left as it is.
int AdvCmd_history_clear(AdvContext* ctx, const AdvArgs&) {
  AdvHistoryReset(ctx);
  ctx->engine.historyPoint[1] = 0;
  ctx->engine.historyPoint[2] = 0;
  ADV_TRACE(AdvScriptOf(ctx), "history_clear");
  return 1;
}

int AdvCmd_history_set(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const uint32_t file = uint32_t(args[0]);
  AdvHistory& h = ctx->history;
  // The icon is switched on whatever the argument is; with kNoArg it is on with an empty picture
  // name. history_init switches it off again.
  h.iconOn = 1;
  FileName(s, h.iconPicture, file);
  ADV_TRACE(s, "history_set %s", Name33(h.iconPicture).text);
  return 1;
}

int AdvCmd_history_set_face(AdvContext* ctx, const AdvArgs& args) {
  const int32_t on = args[0], x = args[1], y = args[2];
  AdvHistory& h = ctx->history;
  // Two switches get the same value: faceOn is the lasting setting, which the face button commands
  // also test, and faceFlagNew is the one that history_enable_face turns off and on afterwards.
  h.faceOn = h.faceFlagNew = on != 0;
  h.facePos[0] = x;
  h.facePos[1] = y;
  return 1;
}

int AdvCmd_history_enable_face(AdvContext* ctx, const AdvArgs& args) {
  const int32_t v = args[0];
  // Enabling goes back to the setting of history_set_face and cannot exceed it. After set_face 1,
  // enable_face 0 gives 0 and enable_face 1 gives 1 again; after set_face 0, enable_face 1 still
  // gives 0.
  ctx->history.faceFlagNew = v != 0 ? ctx->history.faceOn : 0;
  return 1;
}

// Ties the faces to a button group and loads three sounds for them. history_set_face must have
// switched faces on before, as otherwise only the group number is stored and the click label
// cleared.
int AdvCmd_history_set_face_button(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t group = args[0];
  const uint32_t sound = uint32_t(args[1]);
  const int32_t click = args[2];
  AdvHistory& h = ctx->history;
  h.faceGroup = group;
  // Cleared first and set again only at the end, so a call that stops early, with faces off or a
  // wrong group, leaves no label from an earlier page behind. On those early returns the loaded
  // sounds are kept too, because the release comes after both checks.
  h.faceClickLabel = 0;
  if (!h.faceOn) return 1;
  const AdvButtonGroup* grp = AdvButtonGroupAt(ctx, group);
  if (!grp) {
    AdvLogError(s, "history_set_face_button group over : %d", group);
    return 1;
  }
  // The sounds loaded before are released first: channels are finite.
  for (uint32_t& handle : h.faceSounds) ReleaseSound(handle);
  // Slots 0 and 1 take the group's own hover and click sounds, slot 2 the one named by the script.
  // A slot whose file names nothing or fails to load holds 0, which ReleaseSound accepts.
  h.faceSounds[0] = LoadSound(s, grp->hoverSound);
  h.faceSounds[1] = LoadSound(s, grp->clickSound);
  h.faceSounds[2] = LoadSound(s, sound);
  h.faceClickLabel = click;
  return 1;
}

int AdvCmd_history_release_face_button(AdvContext* ctx, const AdvArgs&) {
  AdvHistory& h = ctx->history;
  if (h.faceOn)
    for (uint32_t& handle : h.faceSounds) ReleaseSound(handle);
  return 1;
}

int AdvCmd_history_set_face_call(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  // This is the same label that history_set_face_button writes, so the later call wins. Calling
  // this one first has no lasting effect, as the button command clears the label before anything
  // else.
  ctx->history.faceClickLabel = args[0];
  ADV_TRACE(s, "history_set_face_call %d", ctx->history.faceClickLabel);
  return 1;
}

int AdvCmd_history_set_face_sound(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const uint32_t sound = uint32_t(args[0]);
  // An argument of 0 keeps the sound already loaded. kNoArg acts differently: FileName gives an
  // empty name, the old sound is released and nothing replaces it.
  if (sound == 0) return 1;
  char name[33] = {};
  FileName(s, name, sound);
  ReleaseSound(ctx->history.faceSound);
  if (name[0]) ctx->history.faceSound = AdvSoundLoad(s, name, 5, nullptr, 1.0f);
  ADV_TRACE(s, "history_set_face_sound %s", name);
  return 1;
}

int AdvCmd_history_set_face_sound_release(AdvContext* ctx, const AdvArgs&) {
  ReleaseSound(ctx->history.faceSound);
  ADV_TRACE(AdvScriptOf(ctx), "history_set_face_sound_release");
  return 1;
}

// Copies an entry's name, voice and text into three string variables and gives the entry's pc as
// the result. The three destinations are checked before the entry is read or anything is written,
// so one wrong argument leaves all three variables untouched.
int AdvCmd_history_get_text(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t entry = args[0];
  const uint32_t vars[3] = {args.u(1), args.u(2), args.u(3)};
  for (uint32_t v : vars) {
    if ((v & ADV_ARG_STRING_VARIABLE) == 0) {
      AdvLogError(s, SJIS("history_get_text : string型以外の型を指定しました。"));
      AdvSetResult(s, 0);
      return 0;
    }
    // With the type bit removed, the rest of the argument is the variable's index, which must lie
    // below ADV_STRING_VARIABLES before it is used to reach the variable's storage.
    if ((v & ~ADV_ARG_STRING_VARIABLE) >= ADV_STRING_VARIABLES) {
      AdvLogError(s, "history_get_text : string variable out of range %u", v & ~ADV_ARG_STRING_VARIABLE);
      AdvSetResult(s, 0);
      return 0;
    }
  }
  AdvHistoryEntryView ev;
  if (!AdvHistoryEntryGet(ctx, entry, &ev)) {
    AdvLogError(s, "history_get_text : entry out of range %d", entry);
    return AdvResult(s, 0);
  }
  const char* from[3] = {ev.name, ev.voice, ev.text};
  // Copied in the order name, voice, text. If a script passes one variable twice, the later string
  // stays: the same variable for name and text ends up holding the text.
  for (int k = 0; k < 3; k++) std::strcpy(AdvGetVarString(s, vars[k] & ~ADV_ARG_STRING_VARIABLE), from[k]);
  ADV_TRACE(s, "history_get_text %s %s %s", ev.name, ev.voice, ev.text);
  return AdvResult(s, ev.pc);
}

int AdvCmd_history_get_entry_id(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t entry = args[0];
  AdvHistoryEntryView ev;
  if (!AdvHistoryEntryGet(ctx, entry, &ev)) {
    AdvLogError(s, "history_get_entry_id : entry out of range %d", entry);
    // An entry out of range gives -1, unlike history_get_text, which gives 0 in that case.
    return AdvResult(s, -1);
  }
  return AdvResult(s, ev.snapshotId);
}

int AdvCmd_history_set_jump_button(AdvContext* ctx, const AdvArgs& a) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvHistory& h = ctx->history;
  // Cleared before the switch is tested, so a call made while history_enable_jump_button has the
  // feature off also takes away the group and labels set earlier. To bind a button, the enable
  // command must come first.
  h.jumpGroup = 0;
  h.jumpClickLabel = 0;
  h.jumpLabel = 0;
  if (!h.snapshotSwitch) return 1;
  h.jumpGroup = a[0];
  FileName(s, h.jumpPicture, uint32_t(a[1]));
  h.jumpClickLabel = a[2];
  h.jumpHoverLabel = a[3];
  h.jumpLabel = int32_t(a.Label(4));
  return 1;
}

int AdvCmd_history_clear_jump_button(AdvContext* ctx, const AdvArgs&) {
  AdvHistory& h = ctx->history;
  if (h.snapshotSwitch) h.jumpGroup = h.jumpClickLabel = h.jumpHoverLabel = 0;
  return 1;
}

int AdvCmd_history_enable_jump_button(AdvContext* ctx, const AdvArgs& args) {
  const int32_t on = args[0], x = args[1], y = args[2];
  AdvHistory& h = ctx->history;
  // Only the switch and the position change. The group, picture and labels are left alone; they
  // belong to history_set_jump_button, which looks at this switch.
  h.snapshotSwitch = on != 0;
  h.jumpPos[0] = x;
  h.jumpPos[1] = y;
  return 1;
}

int AdvCmd_history_set_line_image(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t on = args[0];
  const uint32_t file = uint32_t(args[1]);
  const int32_t x = args[2], y = args[3];
  AdvHistory& h = ctx->history;
  h.separatorOn = on != 0;
  // The picture's name is replaced even when the line is being switched off, and kNoArg empties
  // it.
  FileName(s, h.separatorPicture, file);
  h.separatorPos[0] = x;
  h.separatorPos[1] = y;
  return 1;
}

// ---- group 0x02: recording without showing ------------------------------------------------

namespace {

// Records one message as a complete backlog entry without running the window's display: new entry,
// name, text, voice if there is one, then the close. The message window's state is updated along
// the way (ids, voice name, slot text, button states). The two commands that call this differ only
// in the kind of close they pass.
int SetHistory(AdvContext* ctx, const AdvArgs& args, int closeKind) {
  AdvScript* s = AdvScriptOf(ctx);
  const uint32_t voiceId = args.u(0);
  const uint32_t nameId = args.u(1);
  const uint32_t textId = args.u(2);
  AdvTextWindowState& w = AdvTextWindowOf();
  const bool recording = !ctx->history.recordingOff;
  w.voiceId = voiceId;
  w.nameId = nameId;
  w.historyTextId = textId;
  w.messageFlags = 0;
  AdvTextTakeFontColors(ctx);
  AdvHistoryAdd(ctx, nullptr, kAdvHistoryNew);
  uint8_t nameRecord[256];
  const char* raw = AdvGetArgTextString(s, nameRecord, nameId, sizeof nameRecord);
  // Zeroed, so that with an empty raw name the expansion can be skipped and the buffer still reads
  // as "". An empty name, or one that expands to nothing, is handed to the backlog as null.
  char name[kAdvNameBytes] = {};
  if (raw[0]) AdvTextExpand(ctx, name, sizeof name, raw);
  AdvHistoryAdd(ctx, name[0] ? name : nullptr, kAdvHistoryName);
  std::vector<uint8_t> record(kAdvTextBytes);
  AdvGetArgText(s, record.data(), textId, record.size());
  std::vector<char> text(kAdvTextBytes);
  // The text starts four bytes into the record, so the expansion reads from there. The expanded
  // text, not the raw one, goes both to the backlog and to the window's slot.
  AdvTextExpand(ctx, text.data(), text.size(), reinterpret_cast<const char*>(record.data() + 4));
  AdvHistoryAdd(ctx, text.data(), kAdvHistoryText);
  AdvTextSetSlotText(ctx, text.data(), text.size());
  ADV_TRACE(s, "set_history %s", text.data());
  int voiced = 0;
  if (voiceId != kNoArg) {
    char voice[33] = {};
    AdvGetArgFileName(s, voice, voiceId, 1);
    if (recording) AdvHistoryAdd(ctx, voice, kAdvHistoryVoice);
    // The copy is bounded by the window's field, and its last byte is then forced to zero so that
    // the name is terminated at any length.
    std::memcpy(w.voice, voice, sizeof w.voice);
    w.voice[sizeof w.voice - 1] = 0;
    voiced = 1;
  }
  // -1 stands for no button group: either the window is not initialised or its group is 0xFFFF.
  // The button update is then skipped.
  const int group = w.initialised && w.boundGroup != 0xFFFF ? int(w.boundGroup) : -1;
  if (group >= 0) {
    for (int role : {2, 8}) {
      // A negative index means that the group has no button in that role. Those found are passed 1
      // and 0 for a voiced message, 0 and 3 for one without a voice.
      const int32_t b = AdvButtonGetRole(ctx, group, role);
      if (b >= 0) AdvButtonSetState(ctx, group, b, voiced, voiced ? 0 : 3);
    }
  }
  // The close comes last, because the name, text and voice added above belong to the entry opened
  // by kAdvHistoryNew.
  AdvHistoryAdd(ctx, nullptr, closeKind);
  // The window's colours and the library's font both return to the base colours, so the colours in
  // force for this message do not carry over to the next text.
  w.colour[0] = w.baseColour[0];
  w.colour[1] = w.baseColour[1];
  gKiv.KivFontSetColor(w.colour[0], w.colour[1]);
  return 1;
}

}  // namespace

int AdvCmd_set_history(AdvContext* ctx, const AdvArgs& args) { return SetHistory(ctx, args, kAdvHistoryClose); }
int AdvCmd_set_history_resume(AdvContext* ctx, const AdvArgs& args) {
  return SetHistory(ctx, args, kAdvHistoryCloseResume);
}

int AdvCmd_text_set_history_enable(AdvContext* ctx, const AdvArgs& args) {
  // The field holds the opposite of the argument: set_history_enable 0 turns recordingOff on, and
  // any other value turns it off.
  ctx->history.recordingOff = args[0] == 0;
  return 1;
}
