// The debug windows' model driven by random operations over a random
// "setting.ini": creation, removal, lines, toggles, variable views, edits,
// placement saves and the end sequence must never crash or lose a record.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "kiv/runtime/debug_internal.h"
#include "kiv/runtime/file_internal.h"
#include "kiv_debug.h"
#include "kiv_errorlog.h"
#include "kiv_memory.h"
#include "support/fuzz.h"
#include "support/support.h"

namespace {

namespace fs = std::filesystem;

// The files live in memory when the system offers a memory file system: the
// placement saves flush to disk, and thousands of runs would wait on it.
struct WorkDir {
  fs::path path;
  WorkDir() {
    std::error_code ec;
    fs::path base = fs::is_directory("/dev/shm", ec) && access("/dev/shm", W_OK) == 0
                        ? fs::path("/dev/shm")
                        : fs::temp_directory_path();
    path = base / ("kivfuzz-debugwindow-" + std::to_string(getpid()));
    fs::create_directories(path, ec);
  }
  ~WorkDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

struct Input {
  const uint8_t* p;
  size_t n;
  uint8_t Byte() {
    if (!n) return 0;
    --n;
    return *p++;
  }
  // A short text of bytes without separators, dots or controls (window names
  // become file names in the report folder).
  std::string Name() {
    std::string s;
    size_t len = 1 + Byte() % 8;
    while (len-- && n) {
      uint8_t b = Byte();
      if (b < 0x21 || b == '\\' || b == '/' || b == '.' || b == 0x7F) b = uint8_t('a' + b % 26);
      s.push_back(char(b));
    }
    return s.empty() ? std::string("w") : s;
  }
  std::string Text() {
    std::string s;
    size_t len = Byte();
    while (len-- && n) s.push_back(char(Byte()));
    return s;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static WorkDir dir;
  const uint8_t* sep = size ? static_cast<const uint8_t*>(std::memchr(data, 0, size)) : nullptr;
  size_t iniSize = sep ? size_t(sep - data) : size;
  kivtest::WriteFileBytes(dir.path / "setting.ini", std::vector<uint8_t>(data, data + iniSize));
  Input in{data + iniSize, size - iniSize};
  in.Byte();  // the separator

  KivSystemPathSetBase(dir.path.c_str());
  KivDebugTestSetMode(1);
  const int before = KivGetAllocCount();
  KivDebugSystemInit();
  // Large enough for the sound views too (16 records of 92 bytes): the
  // program's arrays always are.
  int32_t values[16 * 92 / 4] = {0};
  int32_t* cell = values;
  for (int ops = 0; in.n && ops < 64; ++ops) {
    uint8_t op = in.Byte() % 11;
    int id = in.Byte() % 24;
    switch (op) {
      case 0: KivDebugWindowCreate(id, in.Name().c_str(), in.Byte() % 4); break;
      case 1: KivDebugWindowDelete(id); break;
      case 2: {
        std::string t = in.Text();
        KivDebugPrintf(id, in.Byte() & 1 ? nullptr : "L", "%s", t.c_str());
        break;
      }
      case 3: KivDebugWindowToggleControl(unsigned(id)); break;
      case 4: KivDebugSetData(id, &cell, in.Byte() % 17); break;
      case 5: {
        int row = in.Byte() % 40;
        KivDebugWindowEditRow(id, row, in.Text().c_str());
        break;
      }
      case 6: KivDebugWindowTimerTick(id); break;
      case 7: KivDebugWindowSetState(in.Byte() & 1); break;
      case 8: KivDebugWindowSavePlacement(); break;
      case 9: KivDebugWindowDeleteLog(id); break;
      case 10: KivDebugWindowShowAll(in.Byte() & 1); break;
    }
  }
  KivDebugSystemEnd();
  KivErrorLogClose();
  KivDebugTestSetMode(-1);
  KivSystemPathSetBase("");
  if (KivGetAllocCount() != before) __builtin_trap();  // every record was freed
  return 0;
}

KIV_FUZZ_SEEDS() {
  auto seed = [](const std::string& ini, std::vector<uint8_t> ops) {
    std::vector<uint8_t> s(ini.begin(), ini.end());
    s.push_back(0);
    s.insert(s.end(), ops.begin(), ops.end());
    return s;
  };
  return {
      seed("[DebugWindow]\r\nx=5\r\ny=-3\r\nw=400\r\nh=300\r\n[out]\r\nview=0\r\nx=1\r\n",
           {0, 16, 2, 'o', 'u', 1,  2, 16, 3, 'a', 'b', 'c', 1,  3, 16,  2, 16, 3, 'x', 'y', 'z', 0,
            8, 0,  1, 16}),
      seed("[mem]\r\nview=1\r\n",
           {0, 11, 2, 'm', 'e', 3,  4, 11, 8,  5, 11, 3, 3, '-', '1', '2',  6, 11,  9, 11,  8, 0}),
      seed("", {0, 10, 2, 0x97, 0x9a, 1,  2, 10, 2, 0x82, 0xa0, 1,  7, 0, 1,  2, 5, 1, 'q', 0,
                10, 0, 0,  3, 10,  8, 0}),
  };
}
