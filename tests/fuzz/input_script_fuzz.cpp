// The input script's parser on arbitrary text: never a crash; every line it
// keeps has a frame of at least 1, in order, with a valid pad index.
#include <cstring>
#include <string>

#include "platform/input_script.h"
#include "platform/log.h"
#include "support/fuzz.h"

namespace {
void Quiet(plat::LogLevel, const char*) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::SetLogHook(&Quiet);
  std::vector<plat::InputScriptLine> lines =
      plat::InputScriptParse(reinterpret_cast<const char*>(data), size, "fuzz");
  uint32_t last = 1;
  for (const plat::InputScriptLine& l : lines) {
    if (l.frame < last) __builtin_trap();
    last = l.frame;
    if (l.kind == plat::InputScriptLine::PadButton && (l.index < 0 || l.index >= plat::kPadButtonCount))
      __builtin_trap();
    if (l.kind == plat::InputScriptLine::PadAxis && (l.index < 0 || l.index >= plat::kPadAxisCount))
      __builtin_trap();
    // Typed text: each piece ends inside its event.
    if (l.ev.type == plat::HostEventType::Text && strnlen(l.ev.text, sizeof l.ev.text) >= sizeof l.ev.text)
      __builtin_trap();
  }
  plat::SetLogHook(nullptr);
  return 0;
}

KIV_FUZZ_SEEDS() {
  const std::string texts[] = {
      "frame 30 key SPACE down\nframe 31 mouse 640 360\nframe 32 click left\n",
      "frame 40 wheel -1\nframe 50 altenter\nframe 60 pad A down\nframe 61 pad LX -32768\n",
      "# c\r\nframe 2 touch 1 down 5 6\nframe 3 touch 1 up\nframe 4 resize 800 600\nframe 5 close\n",
      "frame 7 dblclick right\nframe 8 button middle up\nframe 9 key F12 down\nframe 9 pad unplug\n",
      "frame 3 text タロウ\\nabc\\\\\nframe 4 text \nframe 5 text ああああああああああああああああああああああああああ\n",
  };
  KivFuzzSeedList seeds;
  for (const std::string& t : texts) seeds.emplace_back(t.begin(), t.end());
  return seeds;
}
