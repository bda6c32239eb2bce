/*
 * Turns environment strings into one settings block shared by the whole process. Env fills the
 * block on first use by calling EnvReload, which reads the variables and passes them to EnvParse.
 * EnvParse touches no shared state, so it can also be run on explicit strings. Replacing the block
 * and setting g_loaded happen under g_mu.
 */
#include "platform/env.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace plat {

namespace {
std::mutex g_mu;
EnvSettings g_env;
bool g_loaded = false;

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}
}  // namespace

EnvSettings EnvParse(const char* host, const char* maxFrames, const char* work,
                     const char* answers, const char* debug) {
  EnvSettings s;
  if (host) {
    std::string h = Lower(Trim(host));
    if (h == "headless") s.host = HostChoice::Headless;
    else if (h == "sdl") s.host = HostChoice::Sdl;
  }
  if (maxFrames && *maxFrames) {
    char* end = nullptr;
    unsigned long long n = std::strtoull(maxFrames, &end, 10);
    // Text without digits keeps the default 0, and "12abc" gives 12. A leading '-' is refused
    // because strtoull would wrap it to a huge number; 5000000000 is capped at 4294967295.
    if (end != maxFrames && *maxFrames != '-') s.maxFrames = n > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(n);
  }
  if (work) s.workBarrier = Lower(Trim(work)) == "barrier";
  if (answers) {
    s.answersSet = true;
    // Words separated by commas ("\," inside a text answer is no separator); a text
    // answer ("text:...") keeps its text as written, the other words are lower-cased.
    std::string all = answers;
    size_t pos = 0;
    // "Yes, text:A\,b" yields "yes" and "text:A\,b", with the backslash kept. Empty words are
    // dropped, so an empty string still sets answersSet but adds nothing.
    while (pos <= all.size()) {
      size_t comma = pos;
      while (comma < all.size() && all[comma] != ',') comma += all[comma] == '\\' && comma + 1 < all.size() ? 2 : 1;
      std::string word = Trim(all.substr(pos, comma - pos));
      if (Lower(word.substr(0, 5)) == "text:") word = "text:" + word.substr(5);
      else word = Lower(word);
      if (!word.empty()) s.answers.push_back(word);
      pos = comma + 1;
    }
  }
  if (debug) {
    std::string d = Trim(debug);
    s.forceDebug = !d.empty() && d != "0";
  }
  return s;
}

void EnvReload() {
  std::lock_guard<std::mutex> lock(g_mu);
  g_env = EnvParse(std::getenv("KIV_HOST"), std::getenv("KIV_MAX_FRAMES"), std::getenv("KIV_WORK"),
                   std::getenv("KIV_ANSWERS"), std::getenv("KIV_DEBUG"));
  g_loaded = true;
}

const EnvSettings& Env() {
  {
    // The lock ends with this block because EnvReload takes the same non-recursive mutex.
    std::lock_guard<std::mutex> lock(g_mu);
    if (g_loaded) return g_env;
  }
  EnvReload();
  return g_env;
}

}  // namespace plat
