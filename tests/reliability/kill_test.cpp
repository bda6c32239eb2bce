// Kills during writes. A writer killed (SIGKILL) at random moments while it replaces a file
// leaves the old file or the new one whole, never a torn one, and the next start removes the
// temporary file it left. Then the whole program, killed at random moments of its run (start-up,
// frames, the end's writes of config.dat, system.dat and access.dat): every next start finds
// whole files and counts on from them. `reliability kills N` runs any number.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "platform/atomic_file.h"
#include "support/support.h"
#include "tools/reliability/reliability.h"

namespace {

namespace fs = std::filesystem;

TEST(KillDuringWrite, the_file_is_old_or_new_whole_and_the_temporary_goes) {
  kivtest::TempDir dir;
  const fs::path file = dir.path() / "system.dat";
  // Two versions large enough that a write takes a while; each byte tells its version.
  const std::vector<uint8_t> a(1 << 20, 'a'), b(1 << 18, 'b');
  ASSERT_TRUE(plat::WriteFileAtomicHost(file.string(), a.data(), a.size()));
  std::mt19937 random(2024);
  int stale = 0;
  for (int kill = 0; kill < 40; ++kill) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int i = 0;; ++i) {
        const std::vector<uint8_t>& v = i % 2 ? a : b;
        plat::WriteFileAtomicHost(file.string(), v.data(), v.size());
      }
    }
    usleep(std::uniform_int_distribution<useconds_t>(200, 20000)(random));
    ::kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    const std::vector<uint8_t> now = kivtest::ReadFileBytes(file);
    ASSERT_TRUE(now == a || now == b) << "kill " << kill << ": " << now.size() << " bytes";
    stale += plat::RemoveStaleTemporaries(dir.str());
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
    ASSERT_EQ(entries, 1u) << "kill " << kill;
  }
  EXPECT_GT(stale, 0) << "no kill landed during a write";
}

TEST(KillDuringWrite, the_program_killed_at_random_moments_starts_again_with_whole_files) {
  kivtest::TempDir dir;
  reliability::KillState st;
  std::string err;
  ASSERT_TRUE(reliability::KillSetUp(KIV_BIN_DIR, dir.path(), &st, &err)) << err;
  for (int i = 0; i < 20; ++i) {
    for (const std::string& f : reliability::KillCycle(&st, i)) ADD_FAILURE() << f;
    if (HasFailure()) break;
  }
}

}  // namespace
