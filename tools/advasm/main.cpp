// advasm: the fixture assembler, disassembler and a headless runner.
//
//   advasm [--scramble] SOURCE.asm -o FOLDER   assemble into FOLDER (made when missing)
//   advasm -d FOLDER                           print the disassembly
//   advasm --run FOLDER [--frames N] [--dump user:K|sys:K|temp:K|reg:K]...
//                                              run N frames (time +16 ms each,
//                                              no input) and print the cells
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "ostrel/engine/script.h"
#include "ostrel/engine/script_asm.h"
#include "ostrel/engine/vm.h"
#include "../usage.h"

namespace {

// Help and wrong arguments share one text; `asked` tells ToolUsage which of the two it is, and its
// result becomes the exit status.
int Usage(bool asked = false) {
  return ToolUsage("usage: advasm [--scramble] SOURCE.asm -o FOLDER\n"
                   "       advasm -d FOLDER\n"
                   "       advasm --run FOLDER [--frames N] [--dump user:K|sys:K|temp:K|reg:K]...\n",
                   asked);
}

// What the host callbacks in Run work on. They capture nothing and reach it through the user
// pointer, so it must live as long as the script runs.
struct RunHost {
  uint32_t now = 0;
  bool ended = false;
  bool verbose = false;
};

// Returns 0 after a run, 1 when the folder cannot be read or loaded, and 2 for a dump that names
// no existing cell.
int Run(const std::string& folder, int frames, const std::vector<std::string>& dumps, bool verbose) {
  AdvAsmImage img;
  std::string err;
  if (!AdvAsmReadFolder(folder, &img, &err)) {
    std::fprintf(stderr, "advasm: %s\n", err.c_str());
    return 1;
  }
  RunHost rh;
  rh.verbose = verbose;
  AdvVmHost host{};
  host.user = &rh;
  // The callback hands out the loop's own counter and not the system's clock, so the time a script
  // sees does not depend on how fast the machine runs.
  host.now = [](void* u) { return static_cast<RunHost*>(u)->now; };
  host.end = [](void* u) { static_cast<RunHost*>(u)->ended = true; };
  host.debugIs = [](void* u) { return int(static_cast<RunHost*>(u)->verbose); };
  // Lines of level 0 are printed in every run, those of other levels only with -v.
  host.debugLine = [](void* u, int level, const char* line) {
    if (level == 0 || static_cast<RunHost*>(u)->verbose) std::fprintf(stderr, "[%d] %s\n", level, line);
  };
  host.errorLine = [](void*, const char* line) { std::fprintf(stderr, "error: %s\n", line); };
  auto s = std::make_unique<AdvScript>();
  *s = AdvScript{};
  AdvVmAttach(s.get(), reinterpret_cast<AdvContext*>(s.get()), &host);
  // The first load that fails ends the chain, and nothing is run.
  if (!AdvVmLoadScript(s.get(), img.script.data(), uint32_t(img.script.size())) ||
      !AdvVmLoadTable(s.get(), ADV_TABLE_FILE, img.file.data(), uint32_t(img.file.size())) ||
      !AdvVmLoadTable(s.get(), ADV_TABLE_TEXT, img.text.data(), uint32_t(img.text.size())) ||
      !AdvVmLoadTable(s.get(), ADV_TABLE_MEM, img.mem.data(), uint32_t(img.mem.size())) ||
      !AdvVmLoadTable(s.get(), ADV_TABLE_POINT, img.point.data(), uint32_t(img.point.size())))
    return 1;
  AdvVmReset(s.get());
  int f = 0;
  // An end during a frame still counts that frame: a script that ends in its first one leaves f at
  // 1. With a count of 0 or less no frame runs, and the dumps show the cells as they stand after
  // the reset.
  for (; f < frames && !rh.ended; f++) {
    AdvVmLatchInput(s.get());
    // The script steps only in a frame where the message dispatch returns zero; otherwise the
    // dispatch takes the whole frame.
    AdvMessageDispatch(s.get()) || AdvVmScriptStep(s.get());
    // Moved on after the step, so the first frame sees 0, the second 16 and the third 32.
    rh.now += 16;
  }
  for (const std::string& d : dumps) {
    size_t c = d.find(':');
    if (c == std::string::npos) continue;
    std::string area = d.substr(0, c);
    // Base 0 accepts hexadecimal and octal too: "user:0x10" is cell 16 and "user:010" is cell 8.
    long k = std::strtol(d.c_str() + c + 1, nullptr, 0);
    const int32_t* base = nullptr;
    long n = 0;
    if (area == "user") base = s->user, n = ADV_USER_MEMORY_CELLS;
    else if (area == "sys") base = s->system, n = ADV_SYSTEM_MEMORY_CELLS;
    else if (area == "temp") base = s->temp, n = ADV_TEMP_MEMORY_CELLS;
    else if (area == "reg") base = s->regs.r, n = ADV_REGISTER_COUNT;
    // An unknown area leaves base null and is reported like an index out of range. Cells asked for
    // earlier on the command line are already printed by then.
    if (!base || k < 0 || k >= n) {
      std::fprintf(stderr, "advasm: bad dump %s\n", d.c_str());
      return 2;
    }
    std::printf("%s[%ld]=%d\n", area.c_str(), k, base[k]);
  }
  std::printf("frames=%d ended=%d pc=%u\n", f, int(rh.ended), s->vm.pc);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (ToolHelpAsked(argc, argv)) return Usage(true);
  bool scramble = false, verbose = false;
  std::string src, out, dis, run;
  int frames = 1;
  std::vector<std::string> dumps;
  // An option that takes a value matches only when another argument follows. A lone "-o" at the
  // end falls through to the usage, and of several source names the last one counts.
  for (int k = 1; k < argc; k++) {
    std::string a = argv[k];
    if (a == "--scramble") scramble = true;
    else if (a == "-v") verbose = true;
    else if (a == "-o" && k + 1 < argc) out = argv[++k];
    else if (a == "-d" && k + 1 < argc) dis = argv[++k];
    else if (a == "--run" && k + 1 < argc) run = argv[++k];
    else if (a == "--frames" && k + 1 < argc) frames = std::atoi(argv[++k]);
    else if (a == "--dump" && k + 1 < argc) dumps.push_back(argv[++k]);
    else if (!a.empty() && a[0] != '-') src = a;
    else return Usage();
  }
  std::string err;
  // --run goes before -d, and -d before assembling; the arguments of the modes not chosen are
  // ignored.
  if (!run.empty()) return Run(run, frames, dumps, verbose);
  if (!dis.empty()) {
    AdvAsmImage img;
    std::string text;
    if (!AdvAsmReadFolder(dis, &img, &err) || !AdvDisassemble(img, &text, &err)) {
      std::fprintf(stderr, "advasm: %s\n", err.c_str());
      return 1;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
  }
  if (src.empty() || out.empty()) return Usage();
  std::ifstream f(src, std::ios::binary);
  if (!f) {
    std::fprintf(stderr, "advasm: cannot read %s\n", src.c_str());
    return 1;
  }
  std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  AdvAsmOptions opt;
  opt.scramble = scramble;
  AdvAsmImage img;
  // Assembled before the output folder is made, so a source with errors leaves no new folder
  // behind.
  if (!AdvAssemble(text, opt, &img, &err)) {
    std::fprintf(stderr, "%s: %s\n", src.c_str(), err.c_str());
    return 1;
  }
  std::error_code made;
  std::filesystem::create_directories(out, made);
  // The error code is tested and not the return value, which is false as well when the folder
  // already exists.
  if (made) {
    std::fprintf(stderr, "advasm: cannot make %s: %s\n", out.c_str(), made.message().c_str());
    return 1;
  }
  if (!AdvAsmWriteFolder(img, out, &err)) {
    std::fprintf(stderr, "advasm: %s\n", err.c_str());
    return 1;
  }
  return 0;
}
