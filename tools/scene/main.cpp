// scene: draws a text scene of sprites through the platform library and
// writes the frames it lists as PNG files.
//
//   scene SCENE_FILE [-o DIR] [-f FRAMES] [-n COUNT]
//
// -o DIR writes frames as DIR/frame%06d.png (KIV_DUMP), -f the frame list
// ("0,10,20-25"; KIV_DUMP_FRAMES; default every frame), -n the number of frames
// to run (default 1). Without a display (or with KIV_HOST=headless) no window
// is shown. Exit status 0, or 1 when a line could not be carried out.
//
// The scene file has one command per line; '#' starts a comment. A line
// "@F command" runs in the task pass of frame F (0 = before the first frame is
// drawn); a line without it runs at frame 0. Numbers are decimal, colours may
// be hex (0xAARRGGBB). A line whose command is not below fails as an unknown
// command (status 1).
//
// A sprite made by load, box or copy starts hidden: "show NAME 1" draws it.
// Sprites are drawn from the highest priority to the lowest, so a lower
// priority lies in front (0 in front of 10); of equal priorities the one made
// later lies in front.
//   screen W H                       logical screen and window size (first lines only)
//   folder PATH                      adds a search folder (absolute, or relative to the program)
//   load NAME FILE PRIORITY          picture sprite (GE, WQD, PNG, JPEG, BMP, TGA; loose or archived)
//   box NAME W H ARGB PRIORITY       sprite of one colour
//   copy NAME SRC L T R B L T R B PRIORITY
//   info NAME FILE                   prints "NAME x y w h cw ch" from the header alone
//   cache NAME FILE                  the same from the information cache
//   show NAME 0|1    pos NAME X Y [Z]    move NAME DX DY DZ    offset NAME X Y
//   scale NAME SX SY    rotate NAME R    colour NAME ARGB    blend NAME MODE
//   priority NAME P    rect NAME L T R B    cellsize NAME W H    cell NAME COL ROW
//   paint NAME ARGB [L T R B]    option NAME N    release NAME
//   hit NAME X Y PIXEL               prints "hit NAME 0|1"
//   foreground X Y PIXEL             prints "foreground NAME" (or "-")
//   effect TYPE MS [SKIPPABLE]       starts a screen transition
//   effectis                         prints "effect 0|1" (a transition runs)
//   time                             prints "time MS" (this frame's time)
//   fps N                            frames per second from now (KivFrameRateSet)
//   fx NAME|screen KIND COMMAND MS [P0 P1 P2]
//                                    an FX slot command; P0 is the raster's
//                                    period (integer) or the blur's level
//   transition NAME IN|- OUT|- KIND MS   starts a sprite transition now
//   cancel NAME                      cancels it (the outgoing sprite is released)
//   button NAME [FLAGS]              makes NAME an entry of the scene's button group
//   react                            one reaction step: prints "react RESULT HOVER PRESSED" ("-": none)
//   aspect MODE    fullscreen 0|1    the aspect mode and the window mode
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kiv.h"
#include "../usage.h"

namespace {

struct Command {
  long frame = 0;
  int line = 0;
  std::vector<std::string> args;
};

std::vector<Command> g_commands;
std::map<std::string, KivSprite*> g_sprites;
std::map<std::string, KivTransition*> g_transitions;
int32_t g_screenFxPriority = 0;
KivButtonGroup* g_buttons = nullptr;

const char* NameOf(KivSprite* s) {
  if (!s) return "-";
  for (const auto& [k, v] : g_sprites)
    if (v == s) return k.c_str();
  return "?";
}
KivRenderList* g_list = nullptr;
long g_frame = 0;
bool g_failed = false;

void Fail(const Command& c, const char* why) {
  std::fprintf(stderr, "scene: line %d: %s\n", c.line, why);
  g_failed = true;
}

bool Num(const std::string& s, long* out) {
  char* end = nullptr;
  *out = std::strtol(s.c_str(), &end, 0);
  return !s.empty() && end && *end == 0;
}

bool Flt(const std::string& s, float* out) {
  char* end = nullptr;
  *out = std::strtof(s.c_str(), &end);
  return !s.empty() && end && *end == 0;
}

bool Colour(const std::string& s, uint32_t* out) {
  char* end = nullptr;
  *out = static_cast<uint32_t>(std::strtoul(s.c_str(), &end, 0));
  return !s.empty() && end && *end == 0;
}

// Parses args[from..] as integers.
bool Ints(const Command& c, size_t from, size_t count, long* out) {
  if (c.args.size() < from + count) return false;
  for (size_t i = 0; i < count; ++i)
    if (!Num(c.args[from + i], &out[i])) return false;
  return true;
}

void Print(const char* name, KivSprite* s) {
  KivSpriteInfo i{};
  KivSpriteGetInfo(s, &i);
  std::printf("%s %d %d %d %d %d %d\n", name, static_cast<int>(i.posX), static_cast<int>(i.posY), i.imageWidth,
              i.imageHeight, i.cellWidth, i.cellHeight);
  std::fflush(stdout);
}

// The commands that act on a named sprite (the last branches of Run).
bool IsSpriteCommand(const std::string& op) {
  static const char* const kOps[] = {"show",  "pos",      "move", "offset", "scale",   "rotate",
                                     "colour", "blend",   "priority", "rect", "cellsize", "cell",
                                     "paint", "option",   "release", "button", "hit"};
  for (const char* k : kOps)
    if (op == k) return true;
  return false;
}

void Run(const Command& c) {
  const std::vector<std::string>& a = c.args;
  const std::string& op = a[0];
  long n[9] = {};
  float f[3] = {};
  uint32_t col = 0;
  KivSprite* s = nullptr;
  const bool named = a.size() >= 2;
  if (named) {
    auto it = g_sprites.find(a[1]);
    if (it != g_sprites.end()) s = it->second;
  }
  auto need = [&](bool ok) {
    if (!ok) Fail(c, "bad arguments");
    return ok;
  };
  auto sprite = [&]() {
    if (!s) Fail(c, "no such sprite");
    return s != nullptr;
  };
  if (op == "load") {
    if (!need(a.size() == 4 && Num(a[3], &n[0]))) return;
    KivSprite* made = KivSpriteLoad(g_list, a[2].c_str(), static_cast<int32_t>(n[0]));
    if (!made) return Fail(c, "the picture did not load");
    g_sprites[a[1]] = made;
  } else if (op == "box") {
    if (!need(a.size() == 6 && Ints(c, 2, 2, n) && Colour(a[4], &col) && Num(a[5], &n[2]))) return;
    KivSprite* made = KivSpriteCreate(g_list, static_cast<int32_t>(n[0]), static_cast<int32_t>(n[1]),
                                      static_cast<int32_t>(n[2]));
    if (!made) return Fail(c, "the sprite was not made");
    KivSpritePaint(made, nullptr, col);
    g_sprites[a[1]] = made;
  } else if (op == "copy") {
    KivSprite* src = a.size() >= 3 && g_sprites.count(a[2]) ? g_sprites[a[2]] : nullptr;
    if (!need(a.size() == 12 && src && Ints(c, 3, 9, n))) return;
    KivRect rs{static_cast<int32_t>(n[0]), static_cast<int32_t>(n[1]), static_cast<int32_t>(n[2]),
               static_cast<int32_t>(n[3])};
    KivRect rd{static_cast<int32_t>(n[4]), static_cast<int32_t>(n[5]), static_cast<int32_t>(n[6]),
               static_cast<int32_t>(n[7])};
    KivSprite* made = KivSpriteCopy(g_list, src, &rs, &rd, static_cast<int32_t>(n[8]));
    if (!made) return Fail(c, "the copy was not made");
    g_sprites[a[1]] = made;
  } else if (op == "info" || op == "cache") {
    if (!need(a.size() == 3)) return;
    KivSprite* i = op == "info" ? KivSpriteInfoCreate(a[2].c_str(), 0, 0, 0)
                                : KivSpriteInfoCreateFromCache(a[2].c_str(), 0, 0, 0);
    if (!i) return Fail(c, "no geometry");
    Print(a[1].c_str(), i);
    KivSpriteRelease(nullptr, i);
  } else if (op == "foreground") {
    if (!need(Ints(c, 1, 3, n))) return;
    KivSprite* hit = KivSpriteGetForeground(static_cast<int32_t>(n[0]), static_cast<int32_t>(n[1]),
                                            static_cast<int>(n[2]));
    const char* name = "-";
    for (const auto& [k, v] : g_sprites)
      if (v == hit && hit) name = k.c_str();
    std::printf("foreground %s\n", name);
    std::fflush(stdout);
  } else if (op == "react") {
    KivButtonReaction r{};
    KivButtonGetReaction(g_buttons, &r);
    std::printf("react %s %s %s\n", NameOf(r.result), NameOf(r.hover), NameOf(r.pressed));
    std::fflush(stdout);
  } else if (op == "aspect") {
    if (need(Ints(c, 1, 1, n))) KivChangeAspectMode(static_cast<int32_t>(n[0]));
  } else if (op == "fullscreen") {
    if (need(Ints(c, 1, 1, n))) KivWindowChangeMode(static_cast<int>(n[0]));
  } else if (op == "effect") {
    if (!need((a.size() == 3 || a.size() == 4) && Ints(c, 1, a.size() - 1, n))) return;
    if (!KivEffectEx(static_cast<int32_t>(n[0]), static_cast<uint32_t>(n[1]), static_cast<int32_t>(n[2]), 0))
      Fail(c, "the transition was refused");
  } else if (op == "effectis") {
    std::printf("effect %d\n", KivEffectIs());
    std::fflush(stdout);
  } else if (op == "fps") {
    if (need(Ints(c, 1, 1, n))) KivFrameRateSet(static_cast<int>(n[0]));
  } else if (op == "time") {
    std::printf("time %u\n", KivtimeGetTime());
    std::fflush(stdout);
  } else if (op == "fx") {
    if (!need((a.size() == 5 || a.size() == 8) && Ints(c, 2, 3, n))) return;
    const bool screen = a[1] == "screen";
    if (!screen && !sprite()) return;
    uint8_t params[12] = {};
    if (a.size() == 8) {
      long period = 0;
      const bool ok = n[0] == 0 ? Num(a[5], &period) : Flt(a[5], &f[0]);
      if (!need(ok && Flt(a[6], &f[1]) && Flt(a[7], &f[2]))) return;
      if (n[0] == 0) {
        const uint32_t p32 = static_cast<uint32_t>(period);
        std::memcpy(params, &p32, 4);
      } else {
        std::memcpy(params, &f[0], 4);
      }
      std::memcpy(params + 4, &f[1], 4);
      std::memcpy(params + 8, &f[2], 4);
    }
    void* handle = screen ? static_cast<void*>(&g_screenFxPriority) : static_cast<void*>(&s);
    const uint32_t flags = static_cast<uint32_t>(n[0]) | (screen ? KIV_FX_SCREEN : 0u);
    if (!KivSetFxEffect(handle, flags, static_cast<int32_t>(n[1]), static_cast<uint32_t>(n[2]), params))
      Fail(c, "the effect was refused");
  } else if (op == "transition") {
    if (!need(a.size() == 6 && Ints(c, 4, 2, n))) return;
    auto find = [&](const std::string& name) -> KivSprite* {
      auto it = g_sprites.find(name);
      return it == g_sprites.end() ? nullptr : it->second;
    };
    KivSprite* in = find(a[2]);
    KivSprite* out = find(a[3]);
    KivTransition*& h = g_transitions[a[1]];
    if (!h) h = KivSpriteCreateTransitionHandle();
    if (!KivSpriteSetTransition(g_list, in, out, static_cast<int32_t>(n[0]), KivtimeGetTime(),
                                static_cast<uint32_t>(n[1]), h))
      return Fail(c, "the transition was refused");
    if (out) g_sprites.erase(a[3]);  // the transition releases it
  } else if (op == "cancel") {
    auto it = g_transitions.find(a.size() == 2 ? a[1] : "");
    if (it == g_transitions.end()) return Fail(c, "no such transition");
    KivSpriteCancelTransition(it->second);
  } else if (!named || !IsSpriteCommand(op)) {
    Fail(c, ("unknown command \"" + op + "\"").c_str());
  } else if (!sprite()) {
  } else if (op == "show") {
    if (need(Ints(c, 2, 1, n))) KivSpriteViewCtrl(s, static_cast<int>(n[0]));
  } else if (op == "pos") {
    if (need((a.size() == 4 || a.size() == 5) && Flt(a[2], &f[0]) && Flt(a[3], &f[1]) &&
             (a.size() == 4 || Flt(a[4], &f[2]))))
      KivSpriteSetPos(s, f[0], f[1], f[2]);
  } else if (op == "move") {
    if (need(a.size() == 5 && Flt(a[2], &f[0]) && Flt(a[3], &f[1]) && Flt(a[4], &f[2])))
      KivSpriteMovePos(s, f[0], f[1], f[2]);
  } else if (op == "offset") {
    if (need(Ints(c, 2, 2, n))) KivSpriteSetOffsetPos(s, static_cast<int32_t>(n[0]), static_cast<int32_t>(n[1]));
  } else if (op == "scale") {
    if (need(a.size() == 4 && Flt(a[2], &f[0]) && Flt(a[3], &f[1]))) KivSpriteSetScale(s, f[0], f[1]);
  } else if (op == "rotate") {
    if (need(Ints(c, 2, 1, n))) KivSpriteSetRotate(s, static_cast<int32_t>(n[0]));
  } else if (op == "colour") {
    if (need(a.size() == 3 && Colour(a[2], &col))) KivSpriteSetColor(s, col);
  } else if (op == "blend") {
    if (need(Ints(c, 2, 1, n))) KivSpriteSetRenderMode(s, static_cast<int32_t>(n[0]));
  } else if (op == "priority") {
    if (need(Ints(c, 2, 1, n))) KivSpriteChangePriority(s, static_cast<int32_t>(n[0]));
  } else if (op == "rect") {
    if (!need(Ints(c, 2, 4, n))) return;
    KivRect r{static_cast<int32_t>(n[0]), static_cast<int32_t>(n[1]), static_cast<int32_t>(n[2]),
              static_cast<int32_t>(n[3])};
    KivSpriteSetRect(s, &r);
  } else if (op == "cellsize") {
    if (need(Ints(c, 2, 2, n))) KivSpriteSetOffsetRect(s, static_cast<int32_t>(n[0]), static_cast<int32_t>(n[1]));
  } else if (op == "cell") {
    if (need(Ints(c, 2, 2, n))) KivSpriteRectSetPos(s, static_cast<int32_t>(n[0]), static_cast<int32_t>(n[1]));
  } else if (op == "paint") {
    if (!need((a.size() == 3 || a.size() == 7) && Colour(a[2], &col) && (a.size() == 3 || Ints(c, 3, 4, n)))) return;
    KivRect r{static_cast<int32_t>(n[0]), static_cast<int32_t>(n[1]), static_cast<int32_t>(n[2]),
              static_cast<int32_t>(n[3])};
    KivSpritePaint(s, a.size() == 7 ? &r : nullptr, col);
  } else if (op == "option") {
    if (need(Ints(c, 2, 1, n))) KivSpriteSetOption(s, static_cast<int32_t>(n[0]));
  } else if (op == "release") {
    KivButtonDelete(g_buttons, s);
    KivSpriteRelease(g_list, s);
    g_sprites.erase(a[1]);
  } else if (op == "button") {
    if (!need(a.size() == 2 || (a.size() == 3 && Ints(c, 2, 1, n)))) return;
    if (!g_buttons) g_buttons = KivButtonCreateEx(0, 0, 0);
    KivButtonEntryEx(g_buttons, s, a.size() == 3 ? static_cast<uint32_t>(n[0]) : 1u);
  } else if (op == "hit") {
    if (need(Ints(c, 2, 3, n)))
      std::printf("hit %s %d\n", a[1].c_str(),
                  KivSpriteHit(s, static_cast<int32_t>(n[0]), static_cast<int32_t>(n[1]), static_cast<int>(n[2])));
    std::fflush(stdout);
  }
}

int SceneTask(void*) {
  for (const Command& c : g_commands)
    if (c.frame == g_frame) Run(c);
  ++g_frame;
  return 0;
}

int Start() {
  g_list = KivRenderInit();
  if (!g_list) return 0;
  KivRenderSetActive(g_list);
  return KivTaskCreate(SceneTask, nullptr, 0, nullptr, KIV_TASK_CHILD, nullptr, "scene") ? 1 : 0;
}

void End(void*) {
  for (auto& [name, h] : g_transitions) KivSpriteReleaseTransitionHandle(h);
  g_transitions.clear();
  KivReleaseFxEffect(&g_screenFxPriority, KIV_FX_SCREEN);
  KivButtonRelease(g_buttons);
  g_buttons = nullptr;
  for (auto& [name, s] : g_sprites) KivSpriteRelease(g_list, s);
  g_sprites.clear();
  KivRenderSetActive(nullptr);
  KivRenderUninit(g_list);
  g_list = nullptr;
}

int Usage(bool asked = false) {
  return ToolUsage("usage: scene SCENE_FILE [-o DIR] [-f FRAMES] [-n COUNT]\n", asked);
}

}  // namespace

int main(int argc, char** argv) {
  if (ToolHelpAsked(argc, argv)) return Usage(true);
  if (argc < 2) return Usage();
  const char* file = argv[1];
  std::string outDir, frameList;
  long count = 1;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (i + 1 >= argc) return Usage();
    if (a == "-o") outDir = argv[++i];
    else if (a == "-f") frameList = argv[++i];
    else if (a == "-n") {
      char* end = nullptr;
      count = std::strtol(argv[++i], &end, 10);
      if (!end || *end || count <= 0) return Usage();
    } else {
      return Usage();
    }
  }
  std::ifstream in(file);
  if (!in) {
    std::fprintf(stderr, "scene: cannot read %s\n", file);
    return 1;
  }
  int width = 1280, height = 720;
  std::vector<std::string> folders;
  std::string text;
  int lineNo = 0;
  while (std::getline(in, text)) {
    ++lineNo;
    if (size_t hash = text.find('#'); hash != std::string::npos && (hash == 0 || text[hash - 1] == ' '))
      text.resize(hash);
    std::istringstream words(text);
    Command c;
    c.line = lineNo;
    for (std::string w; words >> w;) c.args.push_back(w);
    if (c.args.empty()) continue;
    if (c.args[0][0] == '@') {
      char* end = nullptr;
      c.frame = std::strtol(c.args[0].c_str() + 1, &end, 10);
      if (!end || *end || c.frame < 0 || c.args.size() < 2) {
        std::fprintf(stderr, "scene: line %d: bad frame\n", lineNo);
        return 1;
      }
      c.args.erase(c.args.begin());
    }
    if (c.args[0] == "screen" && c.args.size() == 3) {
      width = std::atoi(c.args[1].c_str());
      height = std::atoi(c.args[2].c_str());
      if (width <= 0 || height <= 0) {
        std::fprintf(stderr, "scene: line %d: bad screen size\n", lineNo);
        return 1;
      }
      continue;
    }
    if (c.args[0] == "folder" && c.args.size() == 2) {
      folders.push_back(c.args[1]);
      continue;
    }
    g_commands.push_back(c);
  }
  if (!outDir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(outDir, ec);
    if (ec || !std::filesystem::is_directory(outDir)) {
      std::fprintf(stderr, "scene: cannot make the folder %s: %s\n", outDir.c_str(),
                   ec ? ec.message().c_str() : "a file of that name is in the way");
      return 1;
    }
    setenv("KIV_DUMP", outDir.c_str(), 1);
  }
  if (!frameList.empty()) setenv("KIV_DUMP_FRAMES", frameList.c_str(), 1);
  setenv("KIV_MAX_FRAMES", std::to_string(count).c_str(), 1);

  KivSystemParameters p;
  KivDefaultCreate(&p);
  p.windowTitle = "scene";
  p.windowWidth = p.virtualWidth = width;
  p.windowHeight = p.virtualHeight = height;
  p.systemFlags |= KIV_SYSFLAG_RUN_INACTIVE;
  p.startFunction = Start;
  p.endFunction = End;
  if (!KivInit(&p)) {
    std::fprintf(stderr, "scene: the library did not start\n");
    return 1;
  }
  for (const std::string& f : folders) KivSystemPathSet(f.c_str());
  const int rc = KivRun();
  KivUninit();
  return rc == 0 && !g_failed ? 0 : 1;
}
