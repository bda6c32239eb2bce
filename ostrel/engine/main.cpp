// The game program.
#include "ostrel/engine/startup.h"

int main(int argc, char** argv) { return AdvMain(argc, argv); }
