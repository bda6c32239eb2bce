/*
 * Exercises the pac archive code on archives built in memory: how names are reduced, which sets of
 * names the builder refuses, look-ups by name, and the answers for cut or damaged bytes. Build
 * turns name and data pairs into archive bytes, and Find takes a raw name through preparing and
 * key making before the look-up, so the tests can use names as a program would write them. The
 * tests on bad archives collect log lines in one shared buffer, which LogCapture empties and hooks
 * up for as long as it lives.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "kiv/runtime/archive.h"
#include "platform/log.h"

namespace {

std::vector<std::string> g_log;
void Capture(plat::LogLevel, const char* line) { g_log.emplace_back(line); }

// The hook is a plain function, so the lines go to the global g_log. The destructor sets a null
// hook instead of putting an earlier one back, so two of these must not be nested.
struct LogCapture {
  LogCapture() { g_log.clear(); plat::SetLogHook(&Capture); }
  ~LogCapture() { plat::SetLogHook(nullptr); }
};

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

std::vector<uint8_t> Build(const std::vector<KivPacInput>& in) {
  std::vector<uint8_t> out;
  std::string err;
  // EXPECT, as gtest's ASSERT macros cannot be used in a function that returns a value; after a
  // failure the caller goes on with whatever is in out.
  EXPECT_TRUE(KivPacBuild(in, &out, &err)) << err;
  return out;
}

KivPacResult Find(const std::vector<uint8_t>& pac, const std::string& name, KivPacEntry* e) {
  uint8_t key[kKivPacNameSize];
  KivPacNameKey(KivPacPrepareName(name), key);
  return KivPacLookupMemory(pac.data(), pac.size(), key, e);
}

}  // namespace

TEST(KivPac, NameRule) {
  struct Case { std::string in, out; } cases[] = {
      {"bgm\\Track01.ogg", "TRACK01.OGG"},
      {"a/b\\c.txt", "C.TXT"},
      {"\x95\x5C" "a.txt", "\x95\x5C" "A.TXT"},  // the trail byte 0x5C is no separator
      {"\x82\x61" "b", "\x82\x61" "B"},            // a trail byte 'a' stays
      {"\xB1" "a", "\xB1" "a"},                    // any high byte keeps the next byte
      {"dir\\", ""},
      {std::string(259, 'a'), std::string(259, 'A')},
      {std::string(260, 'a'), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(KivPacPrepareName(c.in), c.out) << c.in;
}

TEST(KivPac, BuildRefusesNamesTheReaderCannotFind) {
  struct Case { std::vector<std::string> names; bool ok; } cases[] = {
      {{std::string(32, 'A')}, true},
      {{std::string(33, 'A')}, false},
      {{"\xFF" "x"}, false},
      {{"a.txt", "A.TXT"}, false},
      {{"dir\\"}, false},
      {{"x\\a.txt", "y\\b.txt"}, true},
  };
  for (const Case& c : cases) {
    std::vector<KivPacInput> in;
    for (const auto& n : c.names) in.push_back({n, Bytes("data")});
    std::vector<uint8_t> out;
    std::string err;
    EXPECT_EQ(KivPacBuild(in, &out, &err), c.ok) << c.names[0] << " " << err;
  }
}

// Random archives: every present name is found at its place by both the
// bounded search and the original probe walk; absent neighbours are not.
TEST(KivPac, RandomArchivesFindEveryNameAndNoOther) {
  std::mt19937 rng(7);
  const char alphabet[] = "ABCXYZ019._-\\\x81\x82\x95\xE0\xFC\xB1\x5C\x61";
  for (int round = 0; round < 6; ++round) {
    const int n = round == 0 ? 1 : round * 700;
    // std::string compares its bytes as unsigned, so walking this map gives the order that the
    // listing is checked against below.
    std::map<std::string, std::vector<uint8_t>> files;  // by prepared name
    std::vector<KivPacInput> in;
    while (static_cast<int>(files.size()) < n) {
      std::string name;
      size_t len = 1 + rng() % 32;
      // First bytes: a few crowded buckets, and high bytes.
      name += alphabet[rng() % (round % 2 ? 3 : sizeof alphabet - 1)];
      while (name.size() < len) name += alphabet[rng() % (sizeof alphabet - 1)];
      if (name[0] == '\\' || name.back() == '\\') continue;
      std::string prepared = KivPacPrepareName(name);
      // Only names that preparing leaves unchanged are kept, so 'a' and the backslash get in just
      // as trail bytes after a high byte, and the map key equals the packed name. Rejected and
      // duplicate draws are repeated until n names exist.
      if (prepared != name || prepared.size() > 32 || files.count(prepared)) continue;
      std::vector<uint8_t> data(rng() % 50);
      for (auto& b : data) b = static_cast<uint8_t>(rng());
      files[prepared] = data;
      in.push_back({name, data});
    }
    std::vector<uint8_t> pac = Build(in);
    int maxProbes = 0;
    for (const auto& [name, data] : files) {
      KivPacEntry e{};
      ASSERT_EQ(Find(pac, name, &e), KivPacResult::Found) << name;
      ASSERT_EQ(e.size, data.size());
      ASSERT_LE(uint64_t{e.offset} + e.size, pac.size());
      EXPECT_TRUE(std::equal(data.begin(), data.end(), pac.begin() + e.offset));
      uint8_t key[kKivPacNameSize];
      KivPacNameKey(name, key);
      KivPacEntry w{};
      int probes = 0;
      ASSERT_TRUE(KivPacProbeWalk(pac.data(), pac.size(), key, &w, &probes)) << name;
      EXPECT_EQ(w.offset, e.offset);
      maxProbes = std::max(maxProbes, probes);
      // Neighbours: one byte more, one byte less, last byte changed.
      std::string near[] = {name + "0", name.substr(0, name.size() - 1), name};
      near[2].back() = static_cast<char>(near[2].back() + 1);
      for (const std::string& a : near) {
        // For "AB" the neighbours are "AB0", "A" and "AC". Those that are empty, too long, present
        // themselves or changed by preparing cannot show that an absent name is refused, so they
        // are skipped.
        if (a.empty() || a.size() > 32 || files.count(a) || KivPacPrepareName(a) != a) continue;
        EXPECT_EQ(Find(pac, a, &e), KivPacResult::NotFound) << a;
        KivPacNameKey(a, key);
        EXPECT_FALSE(KivPacProbeWalk(pac.data(), pac.size(), key, &w, &probes)) << a;
      }
    }
    EXPECT_LE(maxProbes, 17);
    std::vector<KivPacListed> listed;
    std::string err;
    ASSERT_TRUE(KivPacList(pac.data(), pac.size(), &listed, &err)) << err;
    // Checked first because the iterator below steps once per listed entry and must not pass the
    // map's end.
    ASSERT_EQ(listed.size(), files.size());
    auto it = files.begin();
    for (const auto& l : listed) EXPECT_EQ(l.name, (it++)->first);  // unsigned byte order
  }
}

TEST(KivPac, TruncatedArchivesNeverReadOutside) {
  std::vector<KivPacInput> in = {{"A.TXT", Bytes("alpha")}, {"B.TXT", Bytes("bravo!")}, {"ZZ", Bytes("z")}};
  std::vector<uint8_t> pac = Build(in);
  LogCapture log;
  for (size_t cut = 0; cut < pac.size(); ++cut) {
    // A copy of exactly `cut` bytes, so that ASan sees any read past it.
    std::vector<uint8_t> part(pac.begin(), pac.begin() + static_cast<long>(cut));
    for (const auto& f : in) {
      KivPacEntry e{};
      KivPacResult r = Find(part, f.name, &e);
      // Found is a right answer where the cut falls behind this file's data, so only the range is
      // checked.
      if (r == KivPacResult::Found) {
        EXPECT_LE(uint64_t{e.offset} + e.size, cut);
      }
      if (cut < kKivPacEntryTableOffset) { EXPECT_EQ(r, KivPacResult::Corrupt); }
    }
  }
  EXPECT_FALSE(g_log.empty());
}

TEST(KivPac, DamagedTablesAreReported) {
  std::vector<uint8_t> pac = Build({{"A.TXT", Bytes("alpha")}});
  // The bucket table has eight bytes for each first name byte, start then count, so 'A' (65) has
  // its pair 65 * 8 = 520 bytes into the table. With one file packed, its entry is the first in
  // the entry table.
  struct Case { const char* what; size_t at; uint32_t value; } cases[] = {
      {"entry offset past the end", kKivPacEntryTableOffset + 36, 0xFFFFFF00u},
      {"entry size past the end", kKivPacEntryTableOffset + 32, 1000},
      {"bucket start past the table", kKivPacBucketTableOffset + 'A' * 8, 0x7FFFFFFFu},
      {"bucket count past the table", kKivPacBucketTableOffset + 'A' * 8 + 4, 0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = pac;
    // Overwrites one 32-bit field, low byte first: 1000 is 0x3E8 and goes in as E8 03 00 00.
    for (int i = 0; i < 4; ++i) bad[c.at + i] = static_cast<uint8_t>(c.value >> (8 * i));
    LogCapture log;
    KivPacEntry e{};
    EXPECT_EQ(Find(bad, "A.TXT", &e), KivPacResult::Corrupt) << c.what;
    // Counted before KivPacList runs, so the one line comes from the look-up.
    EXPECT_EQ(g_log.size(), 1u) << c.what;
    std::vector<KivPacListed> listed;
    std::string err;
    EXPECT_FALSE(KivPacList(bad.data(), bad.size(), &listed, &err)) << c.what;
  }
}
