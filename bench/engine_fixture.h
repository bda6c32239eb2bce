// The engine as the benchmarks set it up, written once:
//   BenchEngine: a zeroed engine context as the current task's, with the library's layer exports
//     bound, an active render list and the script machine attached, for benchmarks that drive a
//     subsystem or a command directly;
//   BenchGameFolder: a game folder in the temporary folder as the file lookup's base, either of
//     fixture files or of an assembled script that the engine is started on as the program does.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "kiv.h"
#include "ostrel/engine/command.h"
#include "ostrel/engine/context.h"
#include "ostrel/engine/kiv_binding.h"  // gKiv: a benchmark binds more exports through it
#include "ostrel/engine/vm.h"

struct BenchEngine {
  AdvTaskData* td = nullptr;
  AdvContext* ctx = nullptr;
  KivRenderList* list = nullptr;
  AdvVmHost host{};

  // displayQueue: the context has the engine list that the display queue lives in (without it
  // queued entries are dropped, as before the engine starts).
  explicit BenchEngine(bool displayQueue = false);
  // Runs the display queue, releases every graphic, the render list and the context, and unbinds
  // the library. A benchmark releases what it made beyond that in its own destructor, which runs
  // first.
  ~BenchEngine();
  BenchEngine(const BenchEngine&) = delete;
  BenchEngine& operator=(const BenchEngine&) = delete;

  // Runs command `c` (or the command named `name`) as the script runs it: `args` pushed, the first
  // on top, the answer going to a scratch register. Returns the handler's result.
  int Run(const AdvCommandInfo* c, std::initializer_list<int32_t> args);
  int Run(const char* name, std::initializer_list<int32_t> args);
};

struct BenchGameFolder {
  std::filesystem::path dir;
  std::unique_ptr<AdvTaskData> td;  // the started engine's task (Start)
  std::string error;                // why Start failed

  // An empty folder named `prefix` and the process id, with a save folder.
  explicit BenchGameFolder(const std::string& prefix);
  // Stops the engine, gives the file lookup its base back and removes the folder.
  ~BenchGameFolder();
  BenchGameFolder(const BenchGameFolder&) = delete;
  BenchGameFolder& operator=(const BenchGameFolder&) = delete;

  void Write(const std::string& name, const std::vector<uint8_t>& bytes);
  // Makes the folder the file lookup's base (after its files are written).
  void UseAsBase();
  // Assembles `source` into the folder, makes it the base and starts the engine on it with the
  // library bound as the caller bound it (task changes and debug data as no-ops). False with
  // `error` set.
  bool Start(const std::string& source);
  // Ends the started engine (the destructor does it too).
  void Stop();
  AdvContext* ctx() { return &td->context; }

 private:
  bool base_ = false;
};
