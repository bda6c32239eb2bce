// The save commands' shared pieces: the slot texts of the query commands, the backlog-snapshot
// load flag the music reload reads, and the scene caption.
#pragma once

#include <cstdint>
#include <string>

// The last-write time of a slot file as text: format 0 "%02d:%02d:%02d", 1 with 時分秒,
// 2 "%02d:%02d", 3 with 時分 (Shift-JIS). False for a missing file or a format outside 0-3.
bool AdvSaveSlotTimeText(int32_t slot, int32_t format, std::string* out);
// The last-write date: format 0 "YYYY/MM/DD", 1 with the weekday in parentheses.
bool AdvSaveSlotDateText(int32_t slot, int32_t format, std::string* out);
struct AdvContext;

// True while history_load restores a backlog snapshot: the music is loaded and not started.
bool AdvHistoryLoadActive(const AdvContext* ctx);
// The scene caption set_window_text makes in debug mode (Shift-JIS), and the last one made.
void AdvSetWindowCaption(const std::string& caption);
const std::string& AdvWindowCaptionForTests();
