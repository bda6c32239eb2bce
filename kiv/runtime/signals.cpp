// Termination signals while the game runs.
//
// Logging out, shutting down, closing the terminal or `kill` must not lose the
// session: the handler only notes the signal, and the window thread's pump
// turns it into the end request, so the end sequence and the program's end
// procedures run (system data, settings). A second signal, while that end is
// under way or stuck, takes the signal's default action at once. A program that
// blocks the three signals from its first instruction gets one sent during its
// start-up here, when KivRun installs the handlers and unblocks them.
#include <pthread.h>
#include <signal.h>

#include <atomic>

#include "core_record.h"

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int kSignalCount = static_cast<int>(sizeof kSignals / sizeof kSignals[0]);

std::atomic<int> g_noted{0};     // the first signal, 0 before one came
std::atomic<bool> g_taken{false};  // the window thread has served it
bool g_installed = false;         // window thread only
struct sigaction g_previous[kSignalCount];

static_assert(std::atomic<int>::is_always_lock_free, "the handler needs a lock-free flag");

void OnSignal(int sig) {
  int expected = 0;
  if (g_noted.compare_exchange_strong(expected, sig)) return;
  // A second signal: the default action, now.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  raise(sig);
}

}  // namespace

void KivSignalsInstall() {
  g_noted.store(0);
  g_taken.store(false);
  if (g_installed) return;
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int i = 0; i < kSignalCount; ++i) {
    sigaction(kSignals[i], nullptr, &g_previous[i]);
    // A signal the starter chose to ignore (nohup) stays ignored.
    if (g_previous[i].sa_handler == SIG_IGN) continue;
    sigaction(kSignals[i], &sa, nullptr);
  }
  // The program may hold these signals blocked through its start-up (so that one sent then is
  // not its end): one sent meanwhile arrives now, at the handler.
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kSignals) sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  g_installed = true;
}

void KivSignalsRestore() {
  if (!g_installed) return;
  for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &g_previous[i], nullptr);
  g_installed = false;
}

int KivSignalTaken() {
  const int sig = g_noted.load();
  if (sig == 0 || g_taken.exchange(true)) return 0;
  return sig;
}
