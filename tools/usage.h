// The developer tools' usage text, one way for all of them: asked for with --help it goes to
// stdout with status 0; shown for missing or wrong arguments it goes to stderr with status 2.
#pragma once

#include <cstdio>
#include <cstring>

// True when an argument is "--help".
inline bool ToolHelpAsked(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0) return true;
  return false;
}

// Prints `text` and returns the status the tool ends with.
inline int ToolUsage(const char* text, bool asked) {
  std::fputs(text, asked ? stdout : stderr);
  return asked ? 0 : 2;
}
