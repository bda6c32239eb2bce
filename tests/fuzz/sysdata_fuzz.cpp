// Readers of the program's own files on arbitrary bytes: system.dat, access.dat, the version
// file, config.dat and archive.dat rows.
#include <cstring>
#include <memory>
#include <string>

#include "ostrel/engine/boot.h"
#include "ostrel/engine/kiv_binding.h"
#include "ostrel/engine/sysdata.h"
#include "support/fuzz.h"

namespace {
// Hands out the same object each time, so an earlier pointer sees the wipe as well. The bit sets
// must be freed before the memset, which would erase the pointers to them.
AdvTaskData* Fresh() {
  static std::unique_ptr<AdvTaskData> td(new AdvTaskData());
  AdvBitSetsFree(td.get());
  std::memset(td.get(), 0, sizeof(AdvTaskData));
  return td.get();
}
// Both entry points call this first, so code that goes through gKiv finds the two pointers set.
void Bind() {
  gKiv.KivMemoryAlloc = &::KivMemoryAlloc;
  gKiv.KivMemoryFree = &::KivMemoryFree;
}
}  // namespace

KIV_FUZZ_SEEDS() {
  Bind();
  AdvTaskData* td = Fresh();
  AdvSystemDataDefaults(&td->system);
  static uint8_t r[3] = {1, 2, 3}, s[2] = {4, 5};
  td->context.script.bits = {r, 3, s, 2};
  std::vector<uint8_t> sys = AdvSystemDataImage(*td);
  // The bits point at static arrays here; they are detached so that the next Fresh does not pass
  // those to AdvBitSetsFree.
  td->context.script.bits = {};
  AdvAccessRecord a{}, b{};
  // Exactly 32 characters, so the name fills its field with no terminator.
  std::memcpy(a.name, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", 32);
  std::memcpy(b.name, "BG01.PNG", 8);
  b.state = 3;
  std::vector<uint8_t> access = AdvAccessImage({a, b});
  const char* version = "CompanyName=A/B\nProductName=P\nOriginalFilename=Ostrel\nComments= VGA -RUBY\n";
  std::vector<uint8_t> config(36, 0);
  // Read low byte first, these are 640 at offset 8 and 480 at offset 12.
  config[8] = 0x80, config[9] = 2, config[12] = 0xE0, config[13] = 1;
  return {sys, access, std::vector<uint8_t>(version, version + std::strlen(version)), config,
          {'a', '|', 'b', ',', 'c'}};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bind();
  std::vector<uint8_t> bytes(data, data + size);
  // The counts come from bytes that are also parsed, and stay at or below 24735 and 3315.
  uint32_t texts = size > 0 ? data[0] * 97u : 0, files = size > 1 ? data[1] * 13u : 0;
  AdvTaskData* td = Fresh();
  std::string error;
  if (AdvSystemDataParse(bytes, texts, files, td, &error)) {
    std::vector<uint8_t> again = AdvSystemDataImage(*td);
    (void)again;
  }
  AdvBitSetsFree(td);
  for (const AdvAccessRecord& r : AdvAccessParse(bytes)) (void)strnlen(r.name, 32);
  AdvVersionInfo info;
  AdvParseVersionText(std::string(bytes.begin(), bytes.end()), &info);
  // Clears what the previous input's comments set, before this input's comments and then its
  // config are applied.
  AdvBootReset();
  AdvApplyComments(info.comments.c_str(), &AdvBoot());
  KivSystemParameters p{};
  AdvConfigApply(bytes, AdvBoot(), &p);
  std::vector<std::string> names;
  for (int row = 0; row < 3; ++row) AdvArchiveRow(std::string(bytes.begin(), bytes.end()), row, &names);
  return 0;
}
