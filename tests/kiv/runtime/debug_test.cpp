// Debug windows (the model), their text-log files and setting.ini placements.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "kiv/graphics/gpu_frame.h"
#include "kiv/runtime/debug_internal.h"
#include "kiv/runtime/debug_view.h"
#include "tests/kiv/runtime/headless_run.h"
#include "kiv/runtime/file_internal.h"
#include "kiv/runtime/memory_internal.h"
#include "kiv_debug.h"
#include "kiv_errorlog.h"
#include "kiv_memory.h"
#include "platform/log.h"
#include "support/support.h"

namespace {

namespace fs = std::filesystem;

// "履歴" (the history window's name) in Shift-JIS, and in UTF-8 on disk.
const char kHistorySjis[] = "\x97\x9a\x97\xf0";
const char kHistoryUtf8[] = "\xe5\xb1\xa5\xe6\xad\xb4";

// Returns the file's bytes unchanged, so the expectations can spell out the \r\n line ends and the
// exact encoding.
std::string ReadText(const fs::path& p) {
  auto bytes = kivtest::ReadFileBytes(p);
  return std::string(bytes.begin(), bytes.end());
}

// The first text of each row: the whole line in a text log, the label in a labelled log, the index
// in a variable view. A missing window is recorded as a failure, but the test goes on.
std::vector<std::string> FirstColumn(int id) {
  KivDebugWindowView v;
  EXPECT_TRUE(KivDebugWindowSnapshot(id, &v)) << "window " << id;
  std::vector<std::string> out;
  for (auto& r : v.rows) out.push_back(r.first);
  return out;
}

// A started library in debug mode: base folder, log.txt, main debug window
// and window 0 "system".
class KivDebugOut : public ::testing::Test {
 protected:
  // Sets only the base folder and the mode. The library is not started here, so a test can first
  // write its own setting.ini or switch debug mode off, and then call Start() itself.
  void SetUp() override {
    KivSystemPathSetBase(dir_.str().c_str());
    KivDebugTestSetMode(1);
  }
  // Opens the log before the debug windows. A failed ASSERT leaves only this helper, not the test
  // that called it. A test may call Start() again after KivDebugSystemEnd() to act as a second
  // run.
  void Start() {
    ASSERT_EQ(KivErrorLogOpen(), 1);
    ASSERT_EQ(KivDebugSystemInit(), 1);
  }
  // Also runs after tests that have already ended the system or closed the log, and after the one
  // that does not call Start(), so both calls must accept having nothing left to do. It runs
  // before dir_ is destroyed, so the log files are closed while their folder still exists.
  void TearDown() override {
    KivDebugSystemEnd();
    KivErrorLogClose();
    KivDebugTestSetMode(-1);
    KivSystemPathSetBase("");
  }
  fs::path Report(const std::string& name) { return dir_.path() / "_KIV_DEBUG_REPORT_" / name; }
  kivtest::TempDir dir_;
};

TEST_F(KivDebugOut, TextLogWindowsWriteTheirFiles) {
  Start();
  ASSERT_EQ(KivDebugWindowCreate(10, kHistorySjis, KIV_DEBUG_TEXT_LOG), 1);
  ASSERT_EQ(KivDebugWindowCreate(16, "output", KIV_DEBUG_TEXT_LOG), 1);
  // A text-log window drops the label: "ignored" appears neither in the row nor in the file.
  EXPECT_EQ(KivDebugPrintf(16, "ignored", "value %d", 42), 1);
  EXPECT_EQ(KivDebugPrintf(16, nullptr, "%s", "second"), 1);
  EXPECT_EQ(KivDebugPrintf(10, nullptr, "trace %s", "\x82\xa0"), 1);
  EXPECT_EQ(KivDebugPrintf(0, nullptr, "system line"), 1);
  // In debug mode an id without a window answers 0; outside debug mode the same call answers 1.
  EXPECT_EQ(KivDebugPrintf(99, nullptr, "no window"), 0);
  EXPECT_EQ(KivErrorLogPrintf("error %d", 7), 1);

  // The files are read while the windows are still open, so each line must have reached the disk
  // by the time its print call returned, not at close.
  EXPECT_EQ(ReadText(Report("output.txt")), "value 42\r\nsecond\r\n");
  EXPECT_EQ(ReadText(Report(std::string(kHistoryUtf8) + ".txt")), "trace あ\r\n");  // Shift-JIS, written as UTF-8
  EXPECT_EQ(ReadText(Report("system.txt")), "system line\r\n");
  EXPECT_EQ(ReadText(Report("log.txt")), "error 7\r\n");
  EXPECT_EQ(FirstColumn(16), (std::vector<std::string>{"value 42", "second"}));
  EXPECT_EQ(KivDebugWindowIds(), (std::vector<int>{16, 10, 0})) << "newest first";
}

// The error log is UTF-8 text: the program's Shift-JIS lines are converted when written, and the
// platform layer's UTF-8 lines stay as they are.
TEST_F(KivDebugOut, TheErrorLogIsUtf8Text) {
  Start();
  // From here to KivDebugOutputUninit(), platform log lines go to log.txt and also to the system
  // window, which is why Start() must have created that window first.
  KivDebugOutputInit();
  EXPECT_EQ(KivErrorLogPrintf("%s", "\x82\xa0"), 1);  // "あ" in Shift-JIS
  PLAT_INFO("platform \xe3\x81\x84");                  // "い" in UTF-8
  KivDebugOutputUninit();
  EXPECT_EQ(ReadText(Report("log.txt")), "\xe3\x81\x82\r\nplatform \xe3\x81\x84\r\n");
  // The system window got the platform line in Shift-JIS, and its file holds it in UTF-8.
  EXPECT_NE(ReadText(Report("system.txt")).find("platform \xe3\x81\x84\r\n"), std::string::npos);
}

TEST_F(KivDebugOut, NothingHappensOutsideDebugMode) {
  // Overrides the mode 1 set by SetUp(). Start() is not used because its ASSERT on
  // KivDebugSystemInit() would fail: that call answers 0 here.
  KivDebugTestSetMode(0);
  EXPECT_EQ(KivErrorLogOpen(), 1) << "start-up only opens the log in debug mode; the module itself can";
  KivErrorLogClose();
  // Removes what opening the log may have left behind, so the last check of this test measures
  // only the calls in between.
  fs::remove_all(dir_.path() / "_KIV_DEBUG_REPORT_");
  EXPECT_EQ(KivDebugSystemInit(), 0);
  EXPECT_EQ(KivDebugWindowCreate(16, "output", KIV_DEBUG_TEXT_LOG), 0);
  // Printing and locking answer 1 with no window at all, so a program that checks these results
  // behaves the same outside debug mode. Only creating a window and setting the state report 0.
  EXPECT_EQ(KivDebugPrintf(16, nullptr, "x"), 1);
  EXPECT_EQ(KivDebugPrintf(0, nullptr, "x"), 1);
  EXPECT_EQ(KivErrorLogPrintf("x"), 1);
  EXPECT_EQ(KivErrorLogPrintfBasic("x"), 1);
  EXPECT_EQ(KivBeginUpdate(16), 1);
  EXPECT_EQ(KivDebugWindowGetState(), 0);
  EXPECT_EQ(KivDebugWindowSetState(1), 0);
  EXPECT_TRUE(KivDebugWindowIds().empty());
  EXPECT_FALSE(fs::exists(dir_.path() / "_KIV_DEBUG_REPORT_"));
}

TEST_F(KivDebugOut, MuteBitSilencesEveryWindowButSystem) {
  Start();
  ASSERT_EQ(KivDebugWindowCreate(5, "five", KIV_DEBUG_TEXT_LOG), 1);
  // State 1 has the mute bit set. It changes what KivDebugPrintf() does, while the windows and
  // their rows stay.
  ASSERT_EQ(KivDebugWindowSetState(1), 1);
  EXPECT_EQ(KivDebugWindowGetState(), 1);
  // While muted, id 77 answers 1 although it has no window; unmuted, a missing id gives 0. So the
  // mute is decided before the window is looked up, with id 0 exempt.
  struct { int id; int result; size_t rows; } cases[] = {{5, 1, 0}, {0, 1, 1}, {77, 1, 0}};
  for (auto c : cases) {
    EXPECT_EQ(KivDebugPrintf(c.id, nullptr, "line"), c.result) << c.id;
  }
  EXPECT_TRUE(FirstColumn(5).empty());
  EXPECT_EQ(FirstColumn(0).size(), 1u);
  EXPECT_EQ(ReadText(Report("five.txt")), "");
  // The muted line was lost, not held back: after the mute is lifted and one more line is printed,
  // window 5 has one row, not two.
  KivDebugWindowSetState(0);
  EXPECT_EQ(KivDebugPrintf(5, nullptr, "line"), 1);
  EXPECT_EQ(FirstColumn(5).size(), 1u);
}

TEST_F(KivDebugOut, HiddenWindowLosesItsLines) {
  Start();
  ASSERT_EQ(KivDebugWindowCreate(16, "output", KIV_DEBUG_TEXT_LOG), 1);
  KivDebugPrintf(16, nullptr, "one");
  EXPECT_EQ(KivDebugWindowToggleControl(16), 1);  // hidden
  // Still answers 1, because the window exists, but the line goes to neither the rows nor the
  // file. The result therefore does not tell whether a line was kept.
  EXPECT_EQ(KivDebugPrintf(16, nullptr, "lost"), 1);
  EXPECT_EQ(KivDebugWindowToggleControl(16), 1);  // shown again
  KivDebugPrintf(16, nullptr, "two");
  EXPECT_EQ(FirstColumn(16), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(ReadText(Report("output.txt")), "one\r\ntwo\r\n");
  EXPECT_EQ(KivDebugWindowToggleControl(1234), 0);

  // Reaches the system window too, not just the program's own windows.
  KivDebugWindowShowAll(0);
  KivDebugWindowView v;
  ASSERT_TRUE(KivDebugWindowSnapshot(0, &v));
  EXPECT_EQ(v.visible, 0);
  KivDebugWindowShowAll(1);
  ASSERT_TRUE(KivDebugWindowSnapshot(16, &v));
  EXPECT_EQ(v.visible, 1);
}

TEST_F(KivDebugOut, LogWindowsKeepAtMostTwoThousandRows) {
  Start();
  ASSERT_EQ(KivDebugWindowCreate(10, kHistorySjis, KIV_DEBUG_TEXT_LOG), 1);
  ASSERT_EQ(KivDebugWindowCreate(16, "output", KIV_DEBUG_TEXT_LOG), 1);
  ASSERT_EQ(KivDebugWindowCreate(20, "labelled", KIV_DEBUG_LABEL_LOG), 1);
  // The number makes each line differ from the one before. Equal lines would be counted in one row
  // by windows 16 and 0, and the row limit would not be reached.
  for (int i = 1; i <= 2001; ++i)
    for (int id : {10, 16, 0, 20}) KivDebugPrintf(id, "n", "%d", i);
  // Every log window: the 2001st line lets the first go.
  for (int id : {10, 16, 0}) {
    auto rows = FirstColumn(id);
    ASSERT_EQ(rows.size(), 2000u) << id;
    EXPECT_EQ(rows.front(), "2") << id;
    EXPECT_EQ(rows.back(), "2001") << id;
  }
  KivDebugWindowView v;
  // The limit holds for labelled logs as well, and label and text leave together: after 2001 lines
  // the oldest row left is "n" with "2".
  ASSERT_TRUE(KivDebugWindowSnapshot(20, &v));
  ASSERT_EQ(v.rows.size(), 2000u);
  EXPECT_EQ(v.rows.front(), (std::pair<std::string, std::string>{"n", "2"}));
  // The files keep every line.
  const std::string file = ReadText(Report("output.txt"));
  // The row limit applies to the window alone; the file has one line end for each of the 2001
  // prints.
  EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 2001);
  EXPECT_EQ(KivDebugWindowDeleteLog(10), 1);
  EXPECT_TRUE(FirstColumn(10).empty());
  EXPECT_EQ(KivDebugWindowDeleteLog(1234), 0);
}

// A logging loop that writes the same lines over and over: the "output" and
// "system" windows count a line equal to the one before in a row below it, as
// their files do, so they hold a few rows however long the loop runs; the
// history keeps each line.
TEST_F(KivDebugOut, RepeatedLinesAreCountedInTheRowsAsInTheFiles) {
  Start();
  // Created with the same kind as window 16, yet it keeps each line: 900 equal lines and one
  // "next" give 901 rows.
  ASSERT_EQ(KivDebugWindowCreate(10, kHistorySjis, KIV_DEBUG_TEXT_LOG), 1);
  ASSERT_EQ(KivDebugWindowCreate(16, "output", KIV_DEBUG_TEXT_LOG), 1);
  for (int frame = 0; frame < 900; ++frame)
    for (int id : {16, 0, 10}) KivDebugPrintf(id, nullptr, "frame step");
  for (int id : {16, 0, 10}) KivDebugPrintf(id, nullptr, "next");
  KivDebugPrintf(16, nullptr, "next");
  // A different line ends the count, and only the line directly before is compared. So "frame
  // step" gets a fresh row here although the same text stands at the top.
  KivDebugPrintf(16, nullptr, "frame step");
  EXPECT_EQ(FirstColumn(16), (std::vector<std::string>{"frame step", "(the line above 899 more times)", "next",
                                                       "(the line above 1 more time)", "frame step"}));
  EXPECT_EQ(FirstColumn(0), (std::vector<std::string>{"frame step", "(the line above 899 more times)", "next"}));
  EXPECT_EQ(FirstColumn(10).size(), 901u);
  // The error log stays open, so the second Start() below also needs KivErrorLogOpen() to answer 1
  // for a log that is already open.
  KivDebugSystemEnd();  // closes the files
  EXPECT_EQ(ReadText(Report("output.txt")),
            "frame step\r\n(the line above 899 more times)\r\nnext\r\n(the line above 1 more time)\r\nframe step\r\n");
  // Cleared rows start counting anew.
  Start();
  ASSERT_EQ(KivDebugWindowCreate(16, "output", KIV_DEBUG_TEXT_LOG), 1);
  KivDebugPrintf(16, nullptr, "a");
  KivDebugPrintf(16, nullptr, "a");
  // Must also forget the last line. Otherwise the next "a" would be counted as a repeat of a row
  // that is no longer there, and the window would show a count without its line.
  EXPECT_EQ(KivDebugWindowDeleteLog(16), 1);
  KivDebugPrintf(16, nullptr, "a");
  EXPECT_EQ(FirstColumn(16), (std::vector<std::string>{"a"}));
}

TEST_F(KivDebugOut, LabelledLogShowsLabelAndTextWithoutAFile) {
  Start();
  ASSERT_EQ(KivDebugWindowCreate(20, "labelled", KIV_DEBUG_LABEL_LOG), 1);
  KivDebugPrintf(20, "lbl", "text %d", 1);
  KivDebugPrintf(20, nullptr, "text %d", 2);
  KivDebugWindowView v;
  ASSERT_TRUE(KivDebugWindowSnapshot(20, &v));
  EXPECT_FALSE(v.hasLogFile);
  ASSERT_EQ(v.rows.size(), 2u);
  EXPECT_EQ(v.rows[0], (std::pair<std::string, std::string>{"lbl", "text 1"}));
  // A null label becomes an empty first column, so label and text stay in their own columns.
  EXPECT_EQ(v.rows[1], (std::pair<std::string, std::string>{"", "text 2"}));
  EXPECT_FALSE(fs::exists(Report("labelled.txt")));
}

TEST_F(KivDebugOut, OverlongLineIsCutAndNotedOnce) {
  Start();
  ASSERT_EQ(KivDebugWindowCreate(16, "output", KIV_DEBUG_TEXT_LOG), 1);
  // 3000 bytes against a limit of 2048: the row keeps the first 2048 and the print still answers
  // 1.
  std::string longText(3000, 'a');
  EXPECT_EQ(KivDebugPrintf(16, nullptr, "%s", longText.c_str()), 1);
  // A two-byte character across the limit is not split.
  std::string sjis = std::string(2047, 'b') + "\x82\xa0" + "tail";
  // The two-byte character takes bytes 2048 and 2049. Keeping 2048 bytes would leave half of it,
  // so the cut falls one byte earlier and 2047 remain.
  EXPECT_EQ(KivDebugPrintf(16, nullptr, "%s", sjis.c_str()), 1);
  auto rows = FirstColumn(16);
  ASSERT_EQ(rows.size(), 2u);
  // Compared inside EXPECT_TRUE, so a failure prints the length instead of two very long strings.
  EXPECT_TRUE(rows[0] == std::string(2048, 'a')) << rows[0].size();
  EXPECT_TRUE(rows[1] == std::string(2047, 'b')) << rows[1].size();
  // The second note repeats the first: it is counted, and the count follows at close.
  EXPECT_EQ(ReadText(Report("log.txt")), "print string count over\r\n");
  KivErrorLogClose();
  EXPECT_EQ(ReadText(Report("log.txt")), "print string count over\r\n(the line above 1 more time)\r\n");
}

TEST_F(KivDebugOut, DuplicateIdLeavesTheFirstWindow) {
  Start();
  // Taken after Start(), so the records made at start-up are already in the number and only window
  // 16 changes it.
  int before = KivGetAllocCount();
  ASSERT_EQ(KivDebugWindowCreate(16, "output", KIV_DEBUG_TEXT_LOG), 1);
  EXPECT_EQ(KivGetAllocCount(), before + 1) << "the record is counted";
  KivDebugPrintf(16, nullptr, "kept");
  // The refused call must leave title, kind and rows of the first window alone, even though it
  // asks for another kind. The allocation count checked after the delete also shows that it left
  // no record behind.
  EXPECT_EQ(KivDebugWindowCreate(16, "other", KIV_DEBUG_LABEL_LOG), 0);
  KivDebugWindowView v;
  ASSERT_TRUE(KivDebugWindowSnapshot(16, &v));
  EXPECT_EQ(v.title, "output");
  EXPECT_EQ(v.kind, KIV_DEBUG_TEXT_LOG);
  EXPECT_EQ(v.rows.size(), 1u);
  EXPECT_EQ(KivDebugWindowDelete(16), 1);
  EXPECT_EQ(KivGetAllocCount(), before);
  EXPECT_EQ(KivDebugWindowDelete(16), 0);
  EXPECT_EQ(KivDebugPrintf(16, nullptr, "gone"), 0);
}

TEST_F(KivDebugOut, PlacementsComeFromSettingIniAndRoundTrip) {
  // Written before Start(), because the main window and the named windows take their placement
  // from it when they are created. A window's section is its title, and view=0 creates it hidden.
  kivtest::WriteFileText(dir_.path() / "setting.ini",
                         "[MainWindow]\r\nx=11\r\ny=12\r\n"
                         "[DebugWindow]\r\nx=-5\r\ny=40\r\nw=500\r\nh=600\r\n"
                         "[output]\r\nview=0\r\nx=7\r\ny=8\r\nw=90\r\nh=100\r\n"
                         "; a comment kept as it is\r\n");
  Start();
  ASSERT_EQ(KivDebugWindowCreate(16, "output", KIV_DEBUG_TEXT_LOG), 1);
  ASSERT_EQ(KivDebugWindowCreate(10, kHistorySjis, KIV_DEBUG_TEXT_LOG), 1);
  int x, y, w, h;
  ASSERT_TRUE(KivDebugMainWindowPlacement(&x, &y, &w, &h));
  EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{0, 40, 500, 600})) << "negative x becomes 0";
  KivDebugWindowView out, hist;
  ASSERT_TRUE(KivDebugWindowSnapshot(16, &out));
  EXPECT_EQ(out.visible, 0) << "view=0 starts hidden";
  EXPECT_EQ((std::vector<int>{out.x, out.y, out.w, out.h}), (std::vector<int>{7, 8, 90, 100}));
  ASSERT_TRUE(KivDebugWindowSnapshot(10, &hist));
  EXPECT_EQ(hist.visible, 1);
  // There is no section for this title, so the window starts visible with the default placement.
  EXPECT_EQ((std::vector<int>{hist.x, hist.y, hist.w, hist.h}), (std::vector<int>{0, 0, 300, 230}));

  // Move things, end (which saves), start again: the placements come back.
  ASSERT_TRUE(KivDebugWindowMove(-1, 21, 22, 323, 424));
  ASSERT_TRUE(KivDebugWindowMove(10, 31, 32, 333, 434));
  // Window 16 was hidden by view=0. The toggle makes it visible, and the second start must find
  // that, together with the placement 7, 8, 90, 100 it was not moved from.
  KivDebugWindowToggle(16);  // shown now
  KivDebugSystemEnd();
  EXPECT_EQ(KivDebugMainWindowExists(), 0);
  EXPECT_TRUE(KivDebugWindowIds().empty());
  std::string ini = ReadText(dir_.path() / "setting.ini");
  // Saving changes only the debug windows' own entries; other sections and comment lines must
  // survive it.
  EXPECT_NE(ini.find("[MainWindow]\r\nx=11\r\ny=12\r\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("; a comment kept as it is"), std::string::npos);
  // The section name stays in Shift-JIS, unlike the log file of the same window, whose name on
  // disk is UTF-8.
  EXPECT_NE(ini.find(std::string("[") + kHistorySjis + "]"), std::string::npos);

  KivErrorLogClose();
  Start();
  ASSERT_EQ(KivDebugWindowCreate(16, "output", KIV_DEBUG_TEXT_LOG), 1);
  ASSERT_EQ(KivDebugWindowCreate(10, kHistorySjis, KIV_DEBUG_TEXT_LOG), 1);
  ASSERT_TRUE(KivDebugMainWindowPlacement(&x, &y, &w, &h));
  EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{21, 22, 323, 424}));
  ASSERT_TRUE(KivDebugWindowSnapshot(16, &out));
  EXPECT_EQ(out.visible, 1);
  EXPECT_EQ((std::vector<int>{out.x, out.y, out.w, out.h}), (std::vector<int>{7, 8, 90, 100}));
  ASSERT_TRUE(KivDebugWindowSnapshot(10, &hist));
  EXPECT_EQ((std::vector<int>{hist.x, hist.y, hist.w, hist.h}), (std::vector<int>{31, 32, 333, 434}));
  ASSERT_TRUE(KivDebugWindowSnapshot(0, &hist));
  EXPECT_EQ(hist.title, "system");
}

TEST_F(KivDebugOut, VariableViewShowsAndEditsTheArray) {
  Start();
  ASSERT_EQ(KivDebugWindowCreate(11, "mem", KIV_DEBUG_VARIABLE_VIEW), 1);
  int32_t values[5] = {10, 20, 30, 40, 50};
  // The view is given the address of this pointer, not of the array, so both the pointer and the
  // array must outlive its use by the window.
  int32_t* cell = values;
  // The result is 0 for an existing and for a missing window alike, so it cannot be used to tell
  // whether the data was taken.
  EXPECT_EQ(KivDebugSetData(11, &cell, 5), 0);
  EXPECT_EQ(KivDebugSetData(1234, &cell, 5), 0);
  EXPECT_EQ(FirstColumn(11), (std::vector<std::string>{"0", "1", "2", "3", "4"}));
  // Refreshes the value column from the program's memory. The index column is already there before
  // the first tick.
  KivDebugWindowTimerTick(11);
  KivDebugWindowView v;
  ASSERT_TRUE(KivDebugWindowSnapshot(11, &v));
  EXPECT_EQ(v.rows[4].second, "50");

  // Parses the text and writes straight into the program's own array, so values[3] changes at
  // once, without a tick.
  EXPECT_EQ(KivDebugWindowEditRow(11, 3, "-12"), 1);
  EXPECT_EQ(values[3], -12);
  values[0] = 99;
  KivDebugWindowTimerTick(11);
  ASSERT_TRUE(KivDebugWindowSnapshot(11, &v));
  EXPECT_EQ(v.rows[3], (std::pair<std::string, std::string>{"3", "-12"}));
  EXPECT_EQ(v.rows[0].second, "99");
  // Five elements give rows 0 to 4, so row 5 is just past the end and must be refused before
  // anything is written.
  EXPECT_EQ(KivDebugWindowEditRow(11, 5, "1"), 0) << "no such row";
  EXPECT_EQ(KivDebugWindowEditRow(0, 0, "1"), 0) << "a text log is not editable";
}

TEST_F(KivDebugOut, SoundViewsShowHandlesAndChannels) {
  Start();
  // Created with the same kind as the editable view of window 11. It is the id 15 that selects the
  // music rows and refuses edits.
  ASSERT_EQ(KivDebugWindowCreate(15, "bgm", KIV_DEBUG_VARIABLE_VIEW), 1);
  // Two zeroed records, each with its handle in the first four bytes. The rows show these as
  // ch=&H20000000 and ch=&H20000001.
  std::vector<uint8_t> records(2 * kKivDebugBgmRecordSize, 0);
  const uint32_t h0 = 0x20000000, h1 = 0x20000001;
  std::memcpy(&records[0], &h0, 4);
  std::memcpy(&records[kKivDebugBgmRecordSize], &h1, 4);
  void* cell = records.data();
  // Twelve rows: one for each of the two handles, then five for each of the two channels, 2 + 2 *
  // 5 = 12.
  KivDebugSetData(15, &cell, 12);
  KivDebugSetChannelSource([](uint32_t group, int index, KivDebugChannelFields* f) {
    // Answers only for channels 0 and 1 of the music group. Setting playing to the index makes the
    // two blocks differ, play=0 and play=1, so swapped channels would show.
    if (group != 0x2 || index > 1) return false;
    *f = KivDebugChannelFields{};
    f->loaded = 1, f->playing = index, f->source = 0xABCD, f->fileName = "bgm01.ogg";
    f->start = 1, f->end = 2, f->loopPoint = 3, f->readPos = 4, f->streamPos = 5, f->lastCursor = 6;
    f->mode = 7, f->type = 3, f->fadeState = 0, f->fadeTime = 100, f->volume = 10000;
    return true;
  });
  KivDebugWindowTimerTick(15);
  // Removed before the snapshot: the rows were formatted during the tick and do not need the
  // source any more.
  KivDebugSetChannelSource(nullptr);
  KivDebugWindowView v;
  ASSERT_TRUE(KivDebugWindowSnapshot(15, &v));
  std::vector<std::string> second;
  for (auto& r : v.rows) second.push_back(r.second);
  EXPECT_EQ(second, (std::vector<std::string>{
                        "bgm(0) ch=&H20000000",
                        "bgm(1) ch=&H20000001",
                        "[0] init=1 / play=0 / reserved=0 / loop=0 / ogg=0 / single=0 / pause=0",
                        "    hFile=0000ABCDh / filename=bgm01.ogg",
                        "    start=1 / end=2 / loop=3 / sendpos=4",
                        "    totalpos=5 / prevCursor=6",
                        "    mode=7 / type=3 / fadetype=0 / fadetime=100 / vol=10000",
                        "[1] init=1 / play=1 / reserved=0 / loop=0 / ogg=0 / single=0 / pause=0",
                        "    hFile=0000ABCDh / filename=bgm01.ogg",
                        "    start=1 / end=2 / loop=3 / sendpos=4",
                        "    totalpos=5 / prevCursor=6",
                        "    mode=7 / type=3 / fadetype=0 / fadetime=100 / vol=10000",
                    }));
  EXPECT_EQ(KivDebugWindowEditRow(15, 0, "5"), 0) << "the music view is not editable";
}

TEST_F(KivDebugOut, StatusRowsOfTheMainWindow) {
  KivDebugStatus s{};
  s.mouseX = 10, s.mouseY = -1, s.moveX = 2, s.moveY = 3, s.wheel = -1;
  s.key = 5, s.joy = 0x80000000u, s.keyRepeat = 0, s.fps = 60, s.taskCount = 4, s.vramMB = 256;
  s.allocCount = 17;
  int32_t ebp = 7, esp = -8;
  // One number carries two signed 16-bit counts: the low half 0x0003 is 3, and the high half
  // 0xFFFE is -2, shown as "3 / -2".
  KivDebugSetRegistryCount(int32_t(0xFFFE0003u));
  KivDebugSetEBP(&ebp);
  KivDebugSetESP(nullptr);
  KivDebugSetSaveThumbnail(0);
  KivDebugSetStringNo(12);
  std::string longAction(40, 'z');
  // Keeps at most 31 characters and returns the kept text, so the 40 given here come back as 31.
  EXPECT_EQ(std::string(DebugSetActionList(longAction.c_str())), std::string(31, 'z'));
  auto rows = KivDebugStatusRows(s);
  // The key, joy and keyrept rows show all 32 bits, highest first: key 5 is 29 zeros and 101, and
  // joy 0x80000000 is a 1 and 31 zeros. A null ESP pointer reads as 0.
  std::vector<std::pair<std::string, std::string>> expected = {
      {"mouse", "( 10, -1 )[ 2, 3 ] wheel = -1"},
      {"key", std::string(29, '0') + "101"},
      {"joy", "1" + std::string(31, '0')},
      {"fps", "60"},
      {"task", "4"},
      {"VRAM", "256 M"},
      {"mem_cnt", "17"},
      {"reg_cnt", "3 / -2"},
      {"ebp/esp", "7 / 0"},
      {"mosaic", "---"},
      {"keyrept", std::string(32, '0')},
      {"str_no", "12"},
      {"action", std::string(31, 'z')},
  };
  EXPECT_EQ(rows, expected);
  KivDebugSetSaveThumbnail(1);
  KivDebugSetESP(&esp);
  s.vramMB = -1;
  rows = KivDebugStatusRows(s);
  // Rows are found by position: 9 is mosaic, 8 is ebp/esp and 5 is VRAM. A new row in between
  // would shift them, here and in VramTask.
  EXPECT_EQ(rows[9].second, "\x81\x9c\x81\x9c\x81\x9c");
  EXPECT_EQ(rows[8].second, "7 / -8");
  EXPECT_EQ(rows[5].second, "-");
  // -1 shows "-", while -2 keeps the text passed as the second argument, which is the row as it
  // was shown before.
  s.vramMB = -2;
  EXPECT_EQ(KivDebugStatusRows(s, "128 M")[5].second, "128 M") << "no device: unchanged";
  // Both pointers lead to local variables of this test, so they must be cleared before it returns,
  // or a later status row would read dead stack memory.
  KivDebugSetEBP(nullptr);
  KivDebugSetESP(nullptr);
  KivDebugSetSaveThumbnail(0);
  DebugSetActionList(nullptr);
}

TEST_F(KivDebugOut, MenuListsProgramWindowsInCreationOrderAboveSystem) {
  kivtest::WriteFileText(dir_.path() / "setting.ini", "[sixteen]\r\nview=0\r\n");
  Start();
  ASSERT_EQ(KivDebugWindowCreate(10, "ten", KIV_DEBUG_TEXT_LOG), 1);
  ASSERT_EQ(KivDebugWindowCreate(16, "sixteen", KIV_DEBUG_TEXT_LOG), 1);
  ASSERT_EQ(KivDebugWindowCreate(11, "eleven", KIV_DEBUG_VARIABLE_VIEW), 1);
  // "ten" is gone from the menu, "sixteen" is unchecked because of view=0, and "eleven" because of
  // the toggle. Only "system" keeps its check mark, and a separator closes the list.
  KivDebugWindowDelete(10);
  KivDebugWindowToggle(11);
  std::vector<std::string> menu;
  for (const KivDebugMenuItem& item : KivDebugMenuItems())
    menu.push_back(item.separator ? "-" : item.title + (item.checked ? "+" : ""));
  EXPECT_EQ(menu, (std::vector<std::string>{"sixteen", "eleven", "system+", "-"}));
}

TEST_F(KivDebugOut, UpdateLockIsAModelFlag) {
  Start();
  ASSERT_EQ(KivDebugWindowCreate(16, "output", KIV_DEBUG_TEXT_LOG), 1);
  // Sets a flag that the snapshot reports; a missing id gives 0 in debug mode.
  EXPECT_EQ(KivBeginUpdate(16), 1);
  EXPECT_EQ(KivBeginUpdate(1234), 0);
  KivDebugWindowView v;
  ASSERT_TRUE(KivDebugWindowSnapshot(16, &v));
  EXPECT_TRUE(v.updateLocked);
  EXPECT_EQ(KivEndUpdate(16), 1);
  ASSERT_TRUE(KivDebugWindowSnapshot(16, &v));
  EXPECT_FALSE(v.updateLocked);
}

}  // namespace

namespace {

// A running game in debug mode (headless; boxes answered from KIV_ANSWERS and
// written to stdout): a line over the 2,048-character limit shows the "print
// string count over" box, once for that line, and the line's first 2,048
// characters stay.
int g_longFrame = 0;
// The task reports through these globals, because its rows have to be read while the library is
// still running.
size_t g_kept = 0;
int g_missingAnswer = -1;
// Runs once a frame and acts only on the third, so the long line is printed once.
int LongLineTask(void*) {
  if (++g_longFrame == 3) {
    const std::string text(3000, 'x');
    // A window that is not there takes no line and tells of none.
    g_missingAnswer = KivDebugPrintf(999, nullptr, "%s", text.c_str());
    KivDebugPrintf(0, nullptr, "%s", text.c_str());
    KivDebugPrintf(0, nullptr, "short");
    // Only the cut line consists of nothing but x; "short" and other log lines are passed over.
    // The length of that row is the number of characters kept.
    for (const auto& row : FirstColumn(0))
      if (row.find_first_not_of('x') == std::string::npos) g_kept = row.size();
  }
  return 0;
}
int StartLongLine() { return KivTaskCreate(LongLineTask, nullptr, 4, nullptr, KIV_TASK_CHILD, nullptr, "long") ? 1 : 0; }

// The run has to reach the task's third frame. Two overlong prints are made there, but the one to
// the missing window 999 shows no box, so exactly one may appear in the output.
TEST(DebugRun, ALineOverTheLimitShowsTheBoxOnce) {
  g_longFrame = 0;
  g_kept = 0;
  kivtest::ScopedEnv answers("KIV_ANSWERS", "ok");
  testing::internal::CaptureStdout();
  kivtest::HeadlessRun("", 6, StartLongLine, true);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string box = "print string count over -> ok\n";
  size_t count = 0;
  // Counts the matches by restarting the search one character after the last hit.
  for (size_t at = out.find(box); at != std::string::npos; at = out.find(box, at + 1)) ++count;
  EXPECT_EQ(count, 1u) << out;
  EXPECT_EQ(g_kept, 2048u);
  EXPECT_EQ(g_missingAnswer, 0);
}

// The main debug window's VRAM row: "-" while the software back end draws;
// "%d M" of the available texture memory with the hardware one (where its
// driver tells it).
std::string g_vram = "unset";
int g_vramMemory = -1;
bool g_vramGpu = false;
// Overwrites its results each frame, so the test sees the values of the last frame. They are taken
// inside the run, while the back end is still active.
int VramTask(void*) {
  g_vram = KivDebugStatusRows(KivDebugViewStatus())[5].second;
  g_vramMemory = KivGetAvailableTextureMem();
  g_vramGpu = KivGpuRunning() != nullptr;
  return 0;
}
int StartVram() { return KivTaskCreate(VramTask, nullptr, 4, nullptr, KIV_TASK_CHILD, nullptr, "vram") ? 1 : 0; }

TEST(DebugRun, TheVideoMemoryRowFollowsTheBackEnd) {
  for (const char* renderer : {"soft", "gl"}) {
    SCOPED_TRACE(renderer);
    kivtest::ScopedEnv r("KIV_RENDERER", renderer);
    // Reset for each renderer, so a run whose task did not execute cannot pass with the text of
    // the run before.
    g_vram = "unset";
    kivtest::HeadlessRun("", 4, StartVram, true);
    if (std::string(renderer) == "soft") {
      EXPECT_EQ(g_vram, "-");
      continue;
    }
    if (!g_vramGpu) continue;  // no OpenGL here: the software back end drew
    // A driver that does not tell its memory gives a value of 0 or less, and the row then falls
    // back to "-", as with the software back end.
    EXPECT_EQ(g_vram, g_vramMemory > 0 ? std::to_string(g_vramMemory) + " M" : std::string("-"));
  }
}

}  // namespace
