// Message boxes through the platform host.
#include "ostrel/engine/ui.h"

#include <cstdio>
#include <memory>
#include <mutex>

#include "ostrel/engine/kiv_binding.h"
#include "platform/env.h"
#include "platform/host.h"
#include "platform/sjis.h"

namespace {

plat::BoxIcon ToHostIcon(AdvBoxIcon icon) {
  switch (icon) {
    case AdvBoxIcon::Info: return plat::BoxIcon::Info;
    case AdvBoxIcon::Warning: return plat::BoxIcon::Warning;
    case AdvBoxIcon::Error: return plat::BoxIcon::Error;
    case AdvBoxIcon::Question: return plat::BoxIcon::Question;
  }
  return plat::BoxIcon::Info;
}

class HostUi : public AdvUiService {
 public:
  bool MessageBox(const char* textSjis, const char* captionSjis, AdvBoxKind kind, AdvBoxIcon icon,
                  bool defaultYes) override {
    std::string text = plat::sjis::ToUtf8Lossy(textSjis ? textSjis : "");
    std::string caption = plat::sjis::ToUtf8Lossy(captionSjis ? captionSjis : "");
    bool headless = plat::Env().host == plat::HostChoice::Headless ||
                    (plat::Env().host == plat::HostChoice::Auto && !plat::HostDisplayAvailable());
    if (kind == AdvBoxKind::Ok && headless) {
      // Nothing to answer: write it and go on without using an entry of the answer list.
      std::fprintf(stderr, "[message box] %s: %s -> ok\n", caption.c_str(), text.c_str());
      std::fflush(stderr);
      return true;
    }
    // While the game's frames are drawn the box is drawn in them (the library's own box).
    if (gKiv.KivMessageBoxInWindow) {
      const int a = gKiv.KivMessageBoxInWindow(text.c_str(), caption.c_str(), kind == AdvBoxKind::YesNo ? 1 : 0,
                                               defaultYes ? 1 : 0);
      if (a >= 0) return a == 1;
    }
    // The lock guards the host of the boxes drawn before the game's window; it is not held while
    // the library's box waits for frames (those take the render lock).
    std::lock_guard<std::mutex> lock(mu_);
    if (!host_) host_.reset(plat::HostCreateFromEnv());
    plat::BoxAnswer def = kind == AdvBoxKind::Ok ? plat::BoxAnswer::Ok
                          : defaultYes           ? plat::BoxAnswer::Yes
                                                 : plat::BoxAnswer::No;
    plat::BoxAnswer a = host_->MessageBox(
        text.c_str(), caption.c_str(),
        kind == AdvBoxKind::Ok ? plat::BoxKind::Ok : plat::BoxKind::YesNo, ToHostIcon(icon), def);
    return a != plat::BoxAnswer::No;
  }

  bool StartDialog(const char* productSjis) override {
    // The dialog's own texts: its caption line and the label of its full-screen check box.
    const char* text = SJIS(
        "初起動時のウインドウモードを設定します。\n"
        "フルスクリーンでゲームを開始する。");
    return MessageBox(text, productSjis, AdvBoxKind::YesNo, AdvBoxIcon::Question, false);
  }

 private:
  std::mutex mu_;
  std::unique_ptr<plat::Host> host_;
};

HostUi& DefaultUi() {
  static HostUi* ui = new HostUi();  // lives for the process (boxes may come late at exit)
  return *ui;
}

AdvUiService* gUi = nullptr;

}  // namespace

AdvUiService* AdvUi() { return gUi ? gUi : &DefaultUi(); }
void AdvSetUiForTests(AdvUiService* ui) { gUi = ui; }

bool AdvScriptedUi::MessageBox(const char* textSjis, const char* captionSjis, AdvBoxKind kind,
                               AdvBoxIcon, bool defaultYes) {
  boxes.push_back(std::string(captionSjis ? captionSjis : "") + "|" + (textSjis ? textSjis : ""));
  if (kind == AdvBoxKind::Ok) return true;
  if (next_ < answers.size()) return answers[next_++];
  return defaultYes;
}

bool AdvScriptedUi::StartDialog(const char*) {
  ++startDialogCalls;
  return startDialogAnswer;
}
