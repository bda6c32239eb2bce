// The SDL host's text events under SDL's dummy video driver: typed text and the composition
// become host events (long texts in pieces cut between characters), of the game window only.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/host.h"
#include "support/support.h"

namespace {

std::vector<plat::HostEvent>* g_events = nullptr;
void Collect(void*, const plat::HostEvent& ev) { g_events->push_back(ev); }

TEST(HostText, TextAndCompositionEventsUnderTheDummyDriver) {
  kivtest::ScopedEnv driver("SDL_VIDEODRIVER", "dummy");
  std::unique_ptr<plat::Host> host(plat::HostCreate(plat::HostKind::Sdl));
  if (!host->Init()) GTEST_SKIP() << "no SDL video";
  plat::WindowDesc d;
  d.rect = {0, 0, 320, 240};
  if (!host->CreateWindow(d)) {
    host->Shutdown();
    GTEST_SKIP() << "no SDL window";
  }
  host->TextInputStart(plat::HostRect{10, 20, 200, 30});
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  SDL_snprintf(e.text.text, sizeof e.text.text, "%s", "タロウ");
  SDL_PushEvent(&e);
  SDL_Event ed{};
  ed.type = SDL_TEXTEDITING;
  SDL_snprintf(ed.edit.text, sizeof ed.edit.text, "%s", "かな");
  ed.edit.start = 1;
  SDL_PushEvent(&ed);
  // A long composition: 30 three-byte characters in pieces.
  std::string longText;
  for (int k = 0; k < 30; k++) longText += "あ";
  SDL_Event ex{};
  ex.type = SDL_TEXTEDITING_EXT;
  ex.editExt.text = SDL_strdup(longText.c_str());
  SDL_PushEvent(&ex);
  std::vector<plat::HostEvent> events;
  g_events = &events;
  host->PumpEvents(0, Collect, nullptr);
  g_events = nullptr;
  host->TextInputStop();
  host->Shutdown();
  std::vector<plat::HostEvent> text;
  for (const plat::HostEvent& ev : events)
    if (ev.type == plat::HostEventType::Text || ev.type == plat::HostEventType::TextEditing) text.push_back(ev);
  ASSERT_GE(text.size(), 3u);
  EXPECT_EQ(text[0].type, plat::HostEventType::Text);
  EXPECT_STREQ(text[0].text, "タロウ");
  EXPECT_EQ(text[1].type, plat::HostEventType::TextEditing);
  EXPECT_STREQ(text[1].text, "かな");
  EXPECT_EQ(text[1].x, 1);
  std::string joined;
  for (size_t k = 2; k < text.size(); k++) {
    EXPECT_EQ(text[k].clicks, k == 2 ? 0 : 1);
    EXPECT_EQ(std::strlen(text[k].text) % 3, 0u);
    joined += text[k].text;
  }
  EXPECT_EQ(joined, longText);
}

}  // namespace
