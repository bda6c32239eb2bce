// The program's start and end: find the game folder, bind the platform library, read the build
// settings, choose and create the save folder, refuse a second instance, start the platform,
// check the script stamp, run the game and write config.dat back.
//
// Main thread only (it becomes the platform's window thread).
#pragma once

#include <string>

// Runs the program; returns the process exit code: 1 when start-up stops at the folder check,
// the library binding, the version file, the save folder or the instance check; 0 otherwise.
int AdvMain(int argc, char** argv);

// The program's path as started (host path, absolute, symbolic links not resolved): argv[0]
// made absolute against the current folder, else found on PATH, else /proc/self/exe.
std::string AdvProgramPath(const char* argv0);

// Creates the debug windows named in setting.ini ([DebugWindow], each key defaulting to 1) and,
// without a setting.ini, toggles each window's control once.
void AdvCreateDebugWindows();

// The first-start question: 0 at once when system.dat exists in the save folder, else the
// player's choice (1 = full screen).
int AdvStartDialog();
