// A script machine on a fake host: manual time, scripted input words,
// captured log lines. Scripts are written with the fixture assembler.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ostrel/engine/script.h"
#include "ostrel/engine/script_asm.h"
#include "ostrel/engine/vm.h"
#include "platform/sjis.h"

// Runs an AdvScript against callbacks that feed it from plain fields and record what it reports,
// so a test sets time and input, steps frames and reads the results. Load assembles source into
// img, and LoadImage resets the machine and installs the script and its four tables; Frame then
// latches input, runs one step and moves the clock. The callbacks hold the fixture's address, so
// it has to stay in place. Interpreter statics are shared between fixtures and reset when one is
// built or destroyed.
struct VmFixture {
  std::unique_ptr<AdvScript> s{new AdvScript()};
  AdvVmHost host{};
  // The load calls get pointers into these buffers, and tests read memory cells back from them
  // after a run, so keep them alive and unresized while the script is installed.
  AdvAsmImage img;
  uint32_t now = 1000;
  uint32_t frameStep = 16;
  AdvFrameInput input{};
  std::vector<std::pair<int, std::string>> lines;
  std::vector<std::string> errors;
  std::set<std::string> entries;
  int ended = 0;
  int resets = 0;
  int restarts = 0;  // resets made by a restart (ret with no return entry)
  int queueRuns = 0;
  int debug = 1;
  int32_t randomWord = 12345;
  // Recursive, so that nested enters on one thread do not deadlock; each enter still needs its own
  // leave.
  std::recursive_mutex renderLock;

  VmFixture() {
    AdvVmResetStatics();
    host.user = this;
    host.now = [](void* u) { return static_cast<VmFixture*>(u)->now; };
    host.readInput = [](void* u, AdvFrameInput* in) { *in = static_cast<VmFixture*>(u)->input; };
    host.end = [](void* u) { static_cast<VmFixture*>(u)->ended++; };
    host.debugIs = [](void* u) { return static_cast<VmFixture*>(u)->debug; };
    host.debugLine = [](void* u, int level, const char* line) {
      static_cast<VmFixture*>(u)->lines.emplace_back(level, line);
    };
    host.errorLine = [](void* u, const char* line) { static_cast<VmFixture*>(u)->errors.emplace_back(line); };
    host.randomEx = [](void* u) { return static_cast<VmFixture*>(u)->randomWord; };
    host.gameReset = [](void* u, AdvContext*) {
      auto* f = static_cast<VmFixture*>(u);
      f->resets++;
      AdvVmReset(f->s.get());
    };
    host.restart = [](void* u, AdvContext* ctx) {
      static_cast<VmFixture*>(u)->restarts++;
      // Goes through the gameReset callback, so a restart raises resets as well as restarts.
      static_cast<VmFixture*>(u)->host.gameReset(u, ctx);
    };
    host.displayQueueRun = [](void* u, AdvContext*) { static_cast<VmFixture*>(u)->queueRuns++; };
    host.entryFileAdd = [](void* u, const char name[32]) {
      // The length is bounded because a name may fill all 32 bytes and have no terminator.
      static_cast<VmFixture*>(u)->entries.insert(std::string(name, strnlen(name, 32)));
    };
    host.renderLockEnter = [](void* u) { static_cast<VmFixture*>(u)->renderLock.lock(); };
    host.renderLockLeave = [](void* u) { static_cast<VmFixture*>(u)->renderLock.unlock(); };
    AdvVmAttach(s.get(), reinterpret_cast<AdvContext*>(s.get()), &host);
  }
  ~VmFixture() { AdvVmResetStatics(); }

  // Assembles and loads; fails the test on an assembler error.
  bool Load(const std::string& source, bool scramble = false) {
    std::string err;
    AdvAsmOptions opt;
    opt.scramble = scramble;
    if (!AdvAssemble(source, opt, &img, &err)) {
      ADD_FAILURE() << err;
      return false;
    }
    return LoadImage();
  }
  bool LoadImage() {
    // The reset clears registers and other run state, so starting values have to be set after
    // loading.
    AdvVmReset(s.get());
    return AdvVmLoadScript(s.get(), img.script.data(), uint32_t(img.script.size())) &&
           AdvVmLoadTable(s.get(), ADV_TABLE_FILE, img.file.data(), uint32_t(img.file.size())) &&
           AdvVmLoadTable(s.get(), ADV_TABLE_TEXT, img.text.data(), uint32_t(img.text.size())) &&
           AdvVmLoadTable(s.get(), ADV_TABLE_MEM, img.mem.data(), uint32_t(img.mem.size())) &&
           AdvVmLoadTable(s.get(), ADV_TABLE_POINT, img.point.data(), uint32_t(img.point.size()));
  }

  // One frame: input latched, a pending message or the script step, time on.
  void Frame() {
    AdvVmLatchInput(s.get());
    // A dispatched message takes the script's place for this frame. Time moves last, so the first
    // frame runs at 1000 and the second at 1016.
    if (!AdvMessageDispatch(s.get())) AdvVmScriptStep(s.get());
    now += frameStep;
  }
  void Frames(int n) {
    for (int k = 0; k < n; k++) Frame();
  }

  int32_t R(int k) const { return s->regs.r[k]; }
  bool Logged(const std::string& part) const {
    // Captured lines are Shift-JIS; they are converted so that tests can search with UTF-8
    // literals.
    for (const auto& l : lines)
      if (plat::sjis::ToUtf8Lossy(l.second).find(part) != std::string::npos) return true;
    return false;
  }
  int CountLogged(const std::string& part) const {
    int n = 0;
    for (const auto& l : lines)
      if (plat::sjis::ToUtf8Lossy(l.second).find(part) != std::string::npos) n++;
    return n;
  }
};
