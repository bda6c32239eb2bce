// The program's message boxes and first-start question, behind one small interface so that
// start-up can be tested with scripted answers.
//
// Texts are Shift-JIS (converted to UTF-8 here, once, for the library and the host). The default
// service draws the box in the game's window while the game's frames are drawn (the library's
// box: headless too, for a question, when scripted input plays); before that (the first-start
// question, a start-up error) the platform host shows it in a small window of its own drawn the
// same way; without a display (or with KIV_HOST=headless) the box is written to stderr and a
// Yes/No box is answered from KIV_ANSWERS, else its default. With KIV_ANSWERS set no box is drawn.
// Single-button boxes never take an answer from the list. Main thread (game-thread callers get
// the same service; a box then blocks only the game thread).
#pragma once

#include <string>
#include <vector>

enum class AdvBoxKind { Ok, YesNo };
enum class AdvBoxIcon { Info, Warning, Error, Question };

class AdvUiService {
 public:
  virtual ~AdvUiService() = default;
  // Shows a box; returns true for Yes (and for OK), false for No.
  virtual bool MessageBox(const char* textSjis, const char* captionSjis, AdvBoxKind kind,
                          AdvBoxIcon icon, bool defaultYes) = 0;
  // The first-start question: true when the player chose full screen. Default: window.
  virtual bool StartDialog(const char* productSjis) = 0;
};

// The service in use (the host-backed one unless a test installed another). Never null.
AdvUiService* AdvUi();
// Installs a service (null restores the default). Not owned.
void AdvSetUiForTests(AdvUiService* ui);

// A scripted service for tests: answers in order (then the box's default) and records every box
// as "caption|text" (Shift-JIS).
class AdvScriptedUi : public AdvUiService {
 public:
  std::vector<bool> answers;
  std::vector<std::string> boxes;
  bool startDialogAnswer = false;
  int startDialogCalls = 0;
  bool MessageBox(const char* textSjis, const char* captionSjis, AdvBoxKind kind, AdvBoxIcon icon,
                  bool defaultYes) override;
  bool StartDialog(const char* productSjis) override;
 private:
  size_t next_ = 0;
};
