// The libFuzzer programs run from a relative corpus folder, as the README shows, although some
// targets (the handlers and the script machine) move into a sandbox folder on their first input:
// the command line names the corpus, the dictionary and the crash files by absolute paths.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/fuzz.h"
#include "support/support.h"
#include "tests/ostrel/engine/quiet_toolbox.h"

namespace {

namespace fs = std::filesystem;

TEST(FuzzArguments, RelativePathsHoldAfterTheTargetChangesFolder) {
  kivtest::TempDir d;
  const fs::path start = fs::canonical(d.path());
  fs::create_directories(start / "corpus");
  const fs::path was = fs::current_path();
  ASSERT_EQ(chdir(start.c_str()), 0);
  std::vector<std::string> given = {"script_fuzz", "-max_total_time=300", "corpus", "-dict=words.txt",
                                    "-exact_artifact_path=crash", "/elsewhere/seeds", "-runs=10"};
  std::vector<char*> argv;
  for (std::string& s : given) argv.push_back(s.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(given.size());
  char** args = argv.data();
  KivFuzzAbsoluteArguments(&argc, &args);
  const std::vector<std::string> expected = {"script_fuzz",
                                             "-artifact_prefix=" + start.string() + "/",
                                             "-max_total_time=300",
                                             (start / "corpus").string(),
                                             "-dict=" + (start / "words.txt").string(),
                                             "-exact_artifact_path=" + (start / "crash").string(),
                                             "/elsewhere/seeds",
                                             "-runs=10"};
  ASSERT_EQ(argc, static_cast<int>(expected.size()));
  for (int i = 0; i < argc; ++i) EXPECT_EQ(args[i], expected[static_cast<size_t>(i)]) << i;
  EXPECT_EQ(args[argc], nullptr);
  // The target moves into its sandbox, as on its first input; the corpus is still found.
  QuietToolboxSandbox();
  EXPECT_NE(fs::current_path(), start);
  EXPECT_TRUE(fs::is_directory(args[3]));
  // A prefix given stays (made absolute).
  std::vector<std::string> withPrefix = {"handlers_fuzz", "-artifact_prefix=out/", "c"};
  std::vector<char*> argv2;
  for (std::string& s : withPrefix) argv2.push_back(s.data());
  argv2.push_back(nullptr);
  int argc2 = 3;
  char** args2 = argv2.data();
  ASSERT_EQ(chdir(start.c_str()), 0);
  KivFuzzAbsoluteArguments(&argc2, &args2);
  ASSERT_EQ(argc2, 3);
  EXPECT_EQ(std::string(args2[1]), "-artifact_prefix=" + (start / "out").string() + "/");
  EXPECT_EQ(std::string(args2[2]), (start / "c").string());
  ASSERT_EQ(chdir(was.c_str()), 0);
}

}  // namespace
