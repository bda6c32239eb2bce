// The dialogs drawn inside the game window for the player.
#include "ostrel/interface/dialogs.h"

int AdvDialogShow(const AdvDialogForm&, std::vector<std::string>*) { return 0; }
