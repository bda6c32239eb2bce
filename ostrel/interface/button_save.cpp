// The buttons' block of the save state: groups 0-3 with their sounds, role slots and buttons.
// Groups 4-15 are not saved.
//
// The restore reads the whole block into a staging record first and refuses it as a whole (a
// logged "load error") when it is short or damaged; only a block read through is applied.
#include <cstring>
#include <vector>

#include "ostrel/engine/boot.h"
#include "ostrel/engine/kiv_binding.h"
#include "ostrel/engine/script.h"
#include "ostrel/engine/vm.h"
#include "ostrel/graphics/graphic.h"
#include "ostrel/interface/buttons.h"
#include "ostrel/sound/sound.h"

namespace {

constexpr int kSavedGroups = 4;

struct SavedButton {
  int button = 0;
  uint32_t file = 0;
  AdvButton entry{};
  KivSpriteInfo info{};
  AdvGraphicBase base{};
  char name[32] = {};
};

struct SavedGroup {
  int32_t flag = 0;
  uint32_t hoverSound = 0, clickSound = 0;
  int32_t roles[6] = {};
  std::vector<SavedButton> buttons;
};

bool LoadError(AdvScript* s, const char* what) {
  AdvLogError(s, "load error : buttons (%s)", what);
  return false;
}

int32_t* RoleSlots(AdvButtonGroup& g, int k) {
  int32_t* slots[6] = {&g.skipButton, &g.autoButton, &g.voiceButton, &g.nameButton, &g.recButton, &g.voice2Button};
  return slots[k];
}

// Loads a group sound from its file argument; 0 when the name is empty or the load fails.
uint32_t LoadSound(AdvScript* s, uint32_t file) {
  char name[32] = {};
  AdvGetArgFileName(s, name, file, 1);
  if (!name[0]) return 0;
  return AdvSoundLoad(s, name, 5, nullptr, 1.0f);
}

}  // namespace

bool AdvButtonBlockCapture(AdvContext* ctx, AdvSaveWriter& w) {
  if (!ctx) return false;
  AdvScript* s = AdvScriptOf(ctx);
  for (int g = 0; g < kSavedGroups; g++) {
    AdvButtonGroup& grp = ctx->buttons.groups[g];
    w.s32(grp.initialised);
    if (!grp.initialised) continue;
    w.u32(grp.hoverSound);
    w.u32(grp.clickSound);
    for (int k = 0; k < 6; k++) w.s32(*RoleSlots(grp, k));
    for (int b = 0; b < kAdvButtonsPerGroup; b++) {
      const AdvButton& e = grp.buttons[b];
      const AdvGraphic* gr = e.graphic;
      if (!gr || gr->lFileNo == 0) {
        // A picture that is File.dat entry 0 cannot be told from an empty slot: it is not saved.
        if (gr) AdvLogError(s, "btn[%d][%d] : picture 0 is not saved", g, b);
        w.s32(0);
        continue;
      }
      w.s32(gr->lFileNo);
      w.s32(0);  // the graphic reference, rebuilt on load
      w.u32(e.clickLabel);
      w.u32(e.hoverLabel);
      w.u32(e.leaveLabel);
      w.s32(e.unused);
      w.s32(e.link);
      w.s32(e.tips);
      w.u32(e.flags);
      KivSpriteInfo info{};
      if (grp.hovered == b + 1) {
        info = grp.hoveredInfo;
      } else {
        gKiv.KivSpriteGetInfo(gr->hSprite, &info);
      }
      AdvSavePutSpriteInfo(w, info);
      AdvSavePutGraphicBase(w, gr->base);
      if (uint32_t(gr->lFileNo) & ADV_ARG_STRING_VARIABLE) w.put(gr->szFileName, 32);
    }
  }
  if (!w.ok()) AdvLogError(s, "save buffer over");
  return w.ok();
}

bool AdvButtonBlockRestore(AdvContext* ctx, AdvSaveReader& r) {
  AdvScript* s = ctx ? AdvScriptOf(ctx) : nullptr;
  // 1. Read the whole block (all, without a context).
  SavedGroup saved[kSavedGroups];
  for (SavedGroup& sg : saved) {
    sg.flag = r.s32();
    if (!r.ok()) return LoadError(s, "short block");
    if (sg.flag == 0) continue;
    sg.hoverSound = r.u32();
    sg.clickSound = r.u32();
    for (int32_t& v : sg.roles) v = r.s32();
    for (int b = 0; b < kAdvButtonsPerGroup && r.ok(); b++) {
      const uint32_t file = r.u32();
      if (file == 0) continue;
      SavedButton& v = sg.buttons.emplace_back();
      v.button = b;
      v.file = file;
      r.s32();
      v.entry.clickLabel = r.u32();
      v.entry.hoverLabel = r.u32();
      v.entry.leaveLabel = r.u32();
      v.entry.unused = r.s32();
      v.entry.link = r.s32();
      v.entry.tips = r.s32();
      v.entry.flags = r.u32();
      AdvSaveGetSpriteInfo(r, v.info);
      AdvSaveGetGraphicBase(r, v.base);
      if (file & ADV_ARG_STRING_VARIABLE) r.get(v.name, 32);
    }
    if (!r.ok()) return LoadError(s, "short block");
  }
  if (!ctx) return true;

  // 2. Apply it to the groups (released by the reset before the restore).
  for (int g = 0; g < kSavedGroups; g++) {
    const SavedGroup& sg = saved[g];
    if (sg.flag == 0) continue;
    AdvButtonGroup& grp = ctx->buttons.groups[g];
    if (grp.initialised) return LoadError(s, "group in use");
    uint32_t sounds[2] = {0, 0};
    const uint32_t files[2] = {sg.hoverSound, sg.clickSound};
    for (int k = 0; k < 2; k++) {
      if (files[k] == 0) continue;
      sounds[k] = LoadSound(s, files[k]);
      if (sounds[k] == 0) return LoadError(s, "group sound");
    }
    grp.initialised = sg.flag;
    grp.hoverSound = sg.hoverSound;
    grp.clickSound = sg.clickSound;
    for (int k = 0; k < 6; k++) *RoleSlots(grp, k) = sg.roles[k];
    grp.handle = gKiv.KivButtonCreateEx(sounds[0], sounds[1], 0);
    for (const SavedButton& v : sg.buttons) {
      AdvButton& e = grp.buttons[v.button];
      e = v.entry;
      e.graphic = nullptr;
      AdvGraphic* gr = AdvGraphicAlloc(kAdvGraphicButton, g * kAdvButtonsPerGroup + v.button);
      if (!gr) continue;
      gr->base = v.base;
      char name[32];
      if (v.file & ADV_ARG_STRING_VARIABLE) {
        std::memcpy(name, v.name, sizeof name);
      } else {
        AdvGetArgFileName(s, name, v.file, 1);
      }
      AdvGraphicPreset preset{};
      char load[32];
      std::memcpy(load, name, sizeof load);
      if (AdvGraphicPresetFind(name, &preset)) std::memcpy(load, preset.picture, sizeof load);
      KivSprite* sp = AdvSpriteCreateFromNameOnWorker(load, AdvBoot().screenWidth, AdvBoot().screenHeight,
                                                      v.info.priority, false);
      if (!sp) {
        AdvLogError(s, "btn[%d][%d] : picture not loaded", g, v.button);
        AdvGraphicRelease(gr);
        std::memset(&e, 0, sizeof e);
        continue;
      }
      gr->hSprite = sp;
      gKiv.KivButtonEntryEx(grp.handle, sp, KIV_BUTTON_PUSH);
      gKiv.KivSpriteSetInfo(sp, &v.info);
      AdvGraphicApplyPreset(gr, &preset, 0x6000u);
      gr->lFileNo = int32_t(v.file);
      std::memcpy(gr->szFileName, name, sizeof gr->szFileName);
      e.graphic = gr;
    }
  }
  ctx->buttons.deadTimeStart = 0;
  ctx->buttons.deadTimeLength = 0;
  return true;
}
