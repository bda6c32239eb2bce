// Start-up steps (tests).
#pragma once

#include <string>
#include <vector>

// Makes the start-up step named `name` fail (null: none), to test the
// message and the unwinding. Names: "scratch", "backend", "slots", "effect",
// "input", "tasks", "sound", "random", "paths", "debug".
void KivInitFailStepForTest(const char* name);
// The steps run and undone by the last KivInit/KivUninit, in order, each as
// "+name" (started) or "-name" (undone).
std::vector<std::string> KivInitStepTraceForTests();
