// The save state's blocks that other subsystems write and read.
//
// The save state (ostrel/save) writes its own fields and, at fixed places of the
// layout, calls each subsystem's block routine below. A writer appends the block
// through the bounds-checked writer (a full buffer turns it not ok); a reader takes
// the block from the reader and returns false, with a logged "load error", when the
// block is short or damaged: the whole restore is then refused and nothing of the
// running game is changed by the refused block.
//
// Each subsystem defines its own pair in its folder.
#pragma once

#include "platform/bytes.h"

using AdvSaveWriter = plat::ByteWriter;
using AdvSaveReader = plat::ByteReader;

// Button groups (interface).
bool AdvButtonStateSave(AdvSaveWriter& w);
bool AdvButtonStateLoad(AdvSaveReader& r);
// Face table and layers 0-63 (graphics).
bool AdvGraphicSave(AdvSaveWriter& w);
bool AdvGraphicLoad(AdvSaveReader& r);
// A sprite info (372 bytes) and a graphic's script channels (152 bytes), field by field.
struct KivSpriteInfo;
struct AdvGraphicBase;
void AdvSavePutSpriteInfo(AdvSaveWriter& w, const KivSpriteInfo& i);
void AdvSaveGetSpriteInfo(AdvSaveReader& r, KivSpriteInfo& i);
void AdvSavePutGraphicBase(AdvSaveWriter& w, const AdvGraphicBase& b);
void AdvSaveGetGraphicBase(AdvSaveReader& r, AdvGraphicBase& b);
// Screen effects (graphics).
bool AdvScreenEffectSave(AdvSaveWriter& w);
bool AdvScreenEffectLoad(AdvSaveReader& r);
// Layer fx records (graphics).
bool AdvFxSave(AdvSaveWriter& w);
bool AdvFxLoad(AdvSaveReader& r);
// The two music records, the sound-effect block, the voice auto-pan table and the
// background voices (sound).
bool AdvBgmStateWrite(AdvSaveWriter& w);
bool AdvBgmStateRead(AdvSaveReader& r);
bool AdvSeStateWrite(AdvSaveWriter& w);
bool AdvSeStateRead(AdvSaveReader& r);
bool AdvVoiceStateWrite(AdvSaveWriter& w);
bool AdvVoiceStateRead(AdvSaveReader& r);
// The backlog count and ring (interface).
bool AdvHistoryStateSave(AdvSaveWriter& w);
bool AdvHistoryStateLoad(AdvSaveReader& r);
// Message window (interface).
bool AdvTextStateSave(AdvSaveWriter& w);
bool AdvTextStateLoad(AdvSaveReader& r);
// Action slots (graphics).
bool AdvActionSave(AdvSaveWriter& w);
bool AdvActionLoad(AdvSaveReader& r);
