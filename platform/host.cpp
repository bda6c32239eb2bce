// Host selection and the shared message-box answer list.
#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/host.h"

namespace plat {

namespace {
std::mutex g_answerMu;
size_t g_answerNext = 0;
std::vector<std::string> g_answerList;  // the list g_answerNext counts in
std::atomic<HostAnswerSource> g_answerSource{nullptr};
}  // namespace

void HostSetAnswerSource(HostAnswerSource source) { g_answerSource.store(source); }

namespace {
// A list other than the one being counted in starts from its beginning (g_answerMu held).
void FollowLocked(const EnvSettings& env) {
  if (env.answers == g_answerList) return;
  g_answerList = env.answers;
  g_answerNext = 0;
}
}  // namespace

void HostAnswersFollowEnv() {
  const EnvSettings& env = Env();
  std::lock_guard<std::mutex> lock(g_answerMu);
  FollowLocked(env);
}

bool HostNextAnswer(BoxKind kind, BoxAnswer* out) {
  if (HostAnswerSource source = g_answerSource.load()) {
    const int a = source(kind == BoxKind::YesNo ? 1 : 0);
    if (a < 0) return false;
    *out = kind == BoxKind::YesNo ? (a ? BoxAnswer::Yes : BoxAnswer::No) : BoxAnswer::Ok;
    return true;
  }
  const EnvSettings& env = Env();
  std::lock_guard<std::mutex> lock(g_answerMu);
  FollowLocked(env);
  while (g_answerNext < env.answers.size()) {
    const std::string& a = env.answers[g_answerNext];
    // A dialog's answer waits for its dialog.
    if (a == "cancel" || a.compare(0, 5, "text:") == 0) return false;
    ++g_answerNext;
    if (a == "yes" || a == "y") { *out = kind == BoxKind::YesNo ? BoxAnswer::Yes : BoxAnswer::Ok; return true; }
    if (a == "no" || a == "n") { *out = kind == BoxKind::YesNo ? BoxAnswer::No : BoxAnswer::Ok; return true; }
    if (a == "ok") { *out = kind == BoxKind::YesNo ? BoxAnswer::Yes : BoxAnswer::Ok; return true; }
    std::fprintf(stderr, "KIV_ANSWERS: unknown answer \"%s\" skipped\n", a.c_str());
  }
  return false;
}

int HostNextTextAnswer(std::vector<std::string>* fields) {
  const EnvSettings& env = Env();
  std::lock_guard<std::mutex> lock(g_answerMu);
  FollowLocked(env);
  if (g_answerNext >= env.answers.size()) return -1;
  const std::string& a = env.answers[g_answerNext];
  if (a == "cancel") {
    ++g_answerNext;
    return 0;
  }
  if (a.compare(0, 5, "text:") != 0) return -1;
  ++g_answerNext;
  fields->assign(1, std::string());
  for (size_t i = 5; i < a.size(); ++i) {
    char c = a[i];
    if (c == '|') {
      fields->emplace_back();
      continue;
    }
    if (c == '\\' && i + 1 < a.size()) {
      c = a[++i];
      if (c == 'n') c = '\n';
      else if (c == 't') c = '\t';
    }
    fields->back() += c;
  }
  return 1;
}

void HostResetAnswers() {
  const EnvSettings& env = Env();
  std::lock_guard<std::mutex> lock(g_answerMu);
  g_answerList = env.answers;
  g_answerNext = 0;
}

bool HostDisplayAvailable() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

Host* HostCreateFromEnv() {
  switch (Env().host) {
    case HostChoice::Headless: return HostCreate(HostKind::Headless);
    case HostChoice::Sdl: return HostCreate(HostKind::Sdl);
    case HostChoice::Auto: break;
  }
  if (HostDisplayAvailable()) return HostCreate(HostKind::Sdl);
  std::fprintf(stderr, "kiv: no display available; running headless\n");
  return HostCreate(HostKind::Headless);
}

const char* BoxAnswerName(BoxAnswer a) {
  switch (a) {
    case BoxAnswer::Ok: return "ok";
    case BoxAnswer::Yes: return "yes";
    case BoxAnswer::No: return "no";
  }
  return "?";
}

// Writes the box to stderr and answers it from the list, else with `def`.
BoxAnswer HostAnswerOnStderr(const char* text, const char* caption, BoxKind kind, BoxAnswer def) {
  BoxAnswer a = def;
  bool listed = HostNextAnswer(kind, &a);
  // A question, or a box answered from the list, is part of the run's dialogue: its transcript
  // goes to stdout. A notice nobody answered (an error or a warning, as a rule) goes to stderr.
  FILE* to = listed || kind == BoxKind::YesNo ? stdout : stderr;
  std::fprintf(to, "[message box] %s: %s -> %s%s\n", caption ? caption : "", text ? text : "",
               BoxAnswerName(a), listed ? "" : " (default)");
  std::fflush(to);
  return a;
}

}  // namespace plat
