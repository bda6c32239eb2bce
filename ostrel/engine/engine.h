// The engine task: start function, first-frame initialisation, the per-frame update and the
// end procedure, plus the game reset.
//
// Threads: StartFunc, AdvStartTaskInit, AdvStartTaskStep, AdvFrameUpdate, AdvVmFrameStep and
// AdvGameReset run on the game thread inside the task pass (render lock held). AdvStartTaskExit
// runs inside KivUninit on the main thread after the game thread has stopped.
#pragma once

#include <cstdint>
#include <string>

#include "ostrel/engine/context.h"

// Failure codes of AdvEngineInit (0 = success).
enum AdvEngineInitResult : int {
  kAdvInitOk = 0,
  kAdvInitScript = 1,      // "script load error"
  kAdvInitFileList = 2,    // "filelist load error"
  kAdvInitTextList = 3,    // "textlist load error"
  kAdvInitTableList = 4,   // "tablelist load error"
  kAdvInitPointList = 5,   // "pointlist load error"
  kAdvInitSaveLoad = 6,    // "saveload initialize error"
  kAdvInitRender = 7,      // "render init error"
  kAdvInitList = 8,        // "list create error"
};

// The program's exit status: 0, or 1 once the game could not start or its script stopped on an
// error. Any thread.
int AdvExitStatus();
// A start that cannot go on because of a game file: one line on stderr naming the file and what
// is wrong with it ("Ostrel: Script.src: empty"), the same line in the error log, and the exit
// status 1. The caller ends the game (KivEnd). whatUtf8 is UTF-8.
void AdvStartFailure(const char* file, const std::string& whatUtf8);
// The first of the script and its four tables that the file lookup (search folders set up) cannot
// find, in the order the engine reads them, or nullptr when all are there.
const char* AdvFirstMissingGameFile();
// A game file the script asked for and that could not be used, named on stderr once per name for
// the whole run ("Ostrel: picture BG01: not found or unreadable"); the debug report keeps every
// occurrence. `kind` is a word (UTF-8), `name` Shift-JIS. Any thread.
void AdvTellMissingOnce(const char* kind, const char* name);
// Why the data file `name` could not be used, in a few words (UTF-8): not found (and where it was
// looked for), or `whenFound` followed by the path where it was found.
std::string AdvDataFileTrouble(const char* name, const char* whenFound = "cannot be read");

// Creates the engine task (AdvTaskData, zero-filled by the platform) after the current task and
// makes it the default data task. Returns 1, or 0 when the task cannot be created.
int StartFunc();

// First frame: system data, access list, AdvEngineInit, then the task runs AdvStartTaskStep.
int AdvStartTaskInit(void* taskData);
// Every later frame: AdvFrameUpdate.
int AdvStartTaskStep(void* taskData);
// End procedure: exit routine, AdvEngineUninit, system data and access data written, freed.
int AdvStartTaskExit(void* taskData);

// Loads the script and its tables, allocates the save buffers, resets the game, reads
// graphic.dat, creates the render list and engine lists, probes the voice file, registers the
// debug cells. Returns kAdvInitOk, or a failure code after logging and calling KivEnd.
int AdvEngineInit(AdvContext* ctx);
// Releases everything AdvEngineInit made (safe on a partly initialised context).
void AdvEngineUninit(AdvContext* ctx);
// Read one table again exactly as at start-up (File.dat, Text.dat, Mem.dat, Point.dat): 1 with
// the new buffer and size in place, 0 when the file is missing, refused or there is no memory
// (the table in use is kept). Game thread.
int AdvReloadFileListForTests(AdvContext* ctx);
int AdvReloadTextListForTests(AdvContext* ctx);
int AdvReloadTableListForTests(AdvContext* ctx);
int AdvReloadPointListForTests(AdvContext* ctx);
// Clears what a reset clears; keeps temp memory, system memory, string variables, the message
// handler label, the pc and the script tables.
void AdvGameReset(AdvContext* ctx);
// One frame of the engine, in its fixed order.
void AdvFrameUpdate(AdvContext* ctx);
// The script step of the frame: waits, worker, effect polls, sync actions, buttons, thread, script.
void AdvVmFrameStep(AdvContext* ctx);
