// Finding files as a game does, over archives laid out here byte by byte in
// ways the library's own writer never uses: buckets stored in reverse order,
// data out of order and shared, an unused header, empty entries. Every file
// must come back byte-identical through its region, loose files in any letter
// case must win, and every cut of an archive must fail cleanly.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <random>

#include "kiv/runtime/file_internal.h"
#include "kiv_file.h"
#include "kiv_syspath.h"
#include "platform/log.h"
#include "support/support.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Put32(Bytes* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// Archive entries: name (as stored, upper case), data.
using Entries = std::map<std::string, Bytes>;  // std::string orders by char; sorted below as unsigned

Bytes OddArchive(const Entries& entries, std::mt19937& rng) {
  // Group by first byte, each bucket sorted by unsigned bytes, buckets stored
  // from the highest first byte down.
  std::map<int, std::vector<std::string>, std::greater<int>> buckets;
  for (const auto& [name, data] : entries) buckets[uint8_t(name[0])].push_back(name);
  std::vector<std::string> order;
  Bytes pac(2052, 0);
  for (size_t i = 0; i < 12; ++i) pac[i] = uint8_t(rng());  // header: anything
  for (int b = 0; b < 255; ++b) Put32(&pac, 12 + size_t(b) * 8, rng());  // unused buckets: any first index
  for (auto& [b, names] : buckets) {
    std::sort(names.begin(), names.end(), [](const std::string& x, const std::string& y) {
      Bytes kx(32, 0), ky(32, 0);
      std::copy(x.begin(), x.end(), kx.begin());
      std::copy(y.begin(), y.end(), ky.begin());
      return kx < ky;
    });
    Put32(&pac, 12 + size_t(b) * 8, uint32_t(order.size()));
    Put32(&pac, 12 + size_t(b) * 8 + 4, uint32_t(names.size()));
    order.insert(order.end(), names.begin(), names.end());
  }
  for (int b = 0; b < 255; ++b)
    if (!buckets.count(b)) Put32(&pac, 12 + size_t(b) * 8 + 4, 0);
  pac.resize(2052 + 40 * order.size(), 0);
  // Data in reverse entry order with gaps; equal contents are stored once.
  std::map<Bytes, uint32_t> stored;
  for (size_t i = order.size(); i-- > 0;) {
    const Bytes& data = entries.at(order[i]);
    uint32_t offset;
    if (auto it = stored.find(data); it != stored.end()) {
      offset = it->second;
    } else {
      pac.resize(pac.size() + rng() % 5, 0xEE);
      offset = uint32_t(pac.size());
      pac.insert(pac.end(), data.begin(), data.end());
      stored[data] = offset;
    }
    size_t at = 2052 + 40 * i;
    std::copy(order[i].begin(), order[i].end(), pac.begin() + long(at));
    Put32(&pac, at + 32, uint32_t(data.size()));
    Put32(&pac, at + 36, offset);
  }
  pac.resize(pac.size() + 3, 0xEE);
  return pac;
}

class FilesAcceptance : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetLogHook([](plat::LogLevel, const char*) {});
    base_ = dir_.path() / "Game";
    std::filesystem::create_directories(base_);
    KivSystemPathSetBase(base_.c_str());
    ASSERT_EQ(KivSystemPathInit(), 1);
  }
  void TearDown() override {
    KivSystemPathUninit();
    KivSystemPathSetBase("");
    plat::SetLogHook(nullptr);
  }
  // Reads a name as callers do: from the handle's position up to the region's end.
  bool Read(const std::string& name, Bytes* out) {
    KivFileRegion r{1, 2, 3};
    KivFileHandle h = KivFileCreate(name.c_str(), &r);
    if (h == KIV_INVALID_HANDLE) {
      EXPECT_EQ(r.start | r.end | r.size, 0u) << name;
      return false;
    }
    EXPECT_EQ(r.end - r.start, r.size);
    EXPECT_EQ(lseek(h, 0, SEEK_CUR), off_t(r.start));
    out->assign(r.size, 0);
    EXPECT_TRUE(KivFileReadExact(h, out->data(), r.size));
    KivFileClose(h);
    return true;
  }
  kivtest::TempDir dir_;
  std::filesystem::path base_;
};

}  // namespace

TEST_F(FilesAcceptance, ArchivesOfAnyValidLayoutGiveEveryFileBack) {
  std::mt19937 rng(11);
  Entries entries;
  const std::string lead = "\x95\x5C";  // a two-byte character whose trail byte is '\'
  const std::vector<std::string> fixed = {
      "A.TXT", "AB.TXT", "A0", "A~", lead + "X.DAT", "\x82\xA0" "A.OGG", "\xB1" "b", std::string(32, 'Q'),
      "EMPTY.BIN", "Z.PNG", "SAME1", "SAME2", "\xFC\xFC"};
  for (const auto& n : fixed) {
    Bytes d(rng() % 300);
    for (auto& c : d) c = uint8_t(rng());
    entries[n] = d;
  }
  entries["EMPTY.BIN"].clear();
  entries["SAME2"] = entries["SAME1"];
  for (int i = 0; i < 300; ++i) {  // a crowded bucket
    std::string n = "M" + std::to_string(rng() % 100000) + ".BIN";
    entries[n] = Bytes(1 + rng() % 9, uint8_t(i));
  }
  std::filesystem::create_directories(base_ / "Data");
  kivtest::WriteFileBytes(base_ / "data.PAC", OddArchive(entries, rng));
  ASSERT_EQ(KivSystemPathSet("DATA"), 1);  // folder and archive found in any letter case

  for (const auto& [name, data] : entries) {
    // Asked in lower case (two-byte characters as they are), with a folder part.
    std::string ask;
    for (size_t i = 0; i < name.size(); ++i) {
      uint8_t b = uint8_t(name[i]);
      if (b >= 0x80) {
        ask += name.substr(i, 2);
        ++i;
      } else {
        ask += char(b >= 'A' && b <= 'Z' ? b + 32 : b);
      }
    }
    Bytes got;
    ASSERT_TRUE(Read("sub\\" + ask, &got)) << name;
    EXPECT_EQ(got, data) << name;
  }
  // A name longer than 32 bytes is compared by its first 32.
  Bytes got;
  ASSERT_TRUE(Read(std::string(32, 'q') + ".more", &got));
  EXPECT_EQ(got, entries[std::string(32, 'Q')]);
  // Absent names, next to present ones in the same buckets.
  for (const char* absent : {"A.TX", "A.TXTT", "AA", "B", "M.BIN", "M99999999.BIN", "\xFF" "A", "ZZ", "\x95\x5Cy.dat"})
    EXPECT_FALSE(Read(absent, &got)) << absent;

  // A loose file in any letter case wins over the archive.
  kivtest::WriteFileText(base_ / "Data" / "z.Png", "loose");
  ASSERT_TRUE(Read("Z.PNG", &got));
  EXPECT_EQ(std::string(got.begin(), got.end()), "loose");
}

TEST_F(FilesAcceptance, EveryCutOfAnArchiveFailsCleanly) {
  std::mt19937 rng(12);
  Entries entries;
  for (const char* n : {"ONE.TXT", "TWO.TXT", "THREE.TXT", "\x82\xA0" "X"}) {
    Bytes d(20 + rng() % 40);
    for (auto& c : d) c = uint8_t(rng());
    entries[n] = d;
  }
  const Bytes pac = OddArchive(entries, rng);
  kivtest::WriteFileText(base_ / "two.txt", "from the base folder");
  ASSERT_EQ(KivSystemPathSet("data"), 1);
  for (size_t cut = 0; cut <= pac.size(); cut += (cut < 2100 ? 7 : 1)) {
    kivtest::WriteFileBytes(base_ / "data.pac", Bytes(pac.begin(), pac.begin() + long(cut)));
    for (const auto& [name, data] : entries) {
      Bytes got;
      bool found = Read(name, &got);
      if (!found) continue;
      // Whatever is found lies inside the file and is the real data, or the
      // base folder's loose copy.
      if (name == "TWO.TXT" && std::string(got.begin(), got.end()) == "from the base folder") continue;
      EXPECT_EQ(got, data) << name << " cut " << cut;
    }
  }
}
