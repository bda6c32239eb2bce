// pac: makes, lists and reads `.pac` archives.
//
//   pac create ARCHIVE.pac FILE|FOLDER...   pack files (the regular files directly in each folder)
//   pac list ARCHIVE.pac                    one line per entry: name, size, offset
//   pac extract ARCHIVE.pac NAME            write one entry's data to stdout
//   pac cat [--base DIR] [--path P]... NAME open NAME as the library does (search folders
//                                           P, newest last on the command line wins, then
//                                           the base folder) and write it to stdout
//   pac selftest [--entries N] [--absent M] [--seed S]
//                                           random archive checked against a sorted map
//
// Names on disk are UTF-8 and are stored in Shift-JIS with the archive name rule
// (file name only, ASCII letters upper-cased, at most 32 bytes).
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "kiv/runtime/archive.h"
#include "kiv/runtime/file_internal.h"
#include "platform/atomic_file.h"
#include "platform/fs.h"
#include "platform/sjis.h"
#include "../usage.h"

namespace {

int Usage(bool asked = false) {
  return ToolUsage("usage: pac create ARCHIVE.pac FILE|FOLDER...\n"
                   "       pac list ARCHIVE.pac\n"
                   "       pac extract ARCHIVE.pac NAME\n"
                   "       pac cat [--base DIR] [--path FOLDER]... NAME\n"
                   "       pac selftest [--entries N] [--absent M] [--seed S]\n",
                   asked);
}

bool ReadHostFile(const std::filesystem::path& p, std::vector<uint8_t>* out) {
  std::string sys;
  if (!plat::fs::FromHostPath(p.string(), &sys)) return false;
  return plat::fs::ReadFile(sys, out, 0xFFFFFFFFull);
}

int Create(int argc, char** argv) {
  if (argc < 4) return Usage();
  std::vector<KivPacInput> files;
  for (int i = 3; i < argc; ++i) {
    std::filesystem::path p(argv[i]);
    std::vector<std::filesystem::path> list;
    std::error_code ec;
    if (std::filesystem::is_directory(p, ec)) {
      // An archive holds files by name only: a subfolder's files would lose their folder.
      for (const auto& e : std::filesystem::directory_iterator(p, ec)) {
        if (e.is_directory()) {
          std::fprintf(stderr, "pac: %s: a subfolder; an archive holds files only (archive it on its own)\n",
                       e.path().c_str());
          return 1;
        }
        if (e.is_regular_file()) list.push_back(e.path());
      }
    } else {
      list.push_back(p);
    }
    for (const auto& f : list) {
      KivPacInput in;
      if (!plat::sjis::FromUtf8(f.filename().string(), &in.name)) {
        std::fprintf(stderr, "pac: %s: name has no Shift-JIS form\n", f.c_str());
        return 1;
      }
      if (!ReadHostFile(f, &in.data)) {
        std::fprintf(stderr, "pac: %s: cannot read\n", f.c_str());
        return 1;
      }
      files.push_back(std::move(in));
    }
  }
  std::vector<uint8_t> pac;
  std::string err;
  if (!KivPacBuild(files, &pac, &err)) {
    std::fprintf(stderr, "pac: %s\n", plat::sjis::ToUtf8Lossy(err).c_str());
    return 1;
  }
  if (!plat::WriteFileAtomicHost(argv[2], pac.data(), pac.size())) {
    std::fprintf(stderr, "pac: %s: cannot write: %s\n", argv[2], std::strerror(errno));
    return 1;
  }
  std::printf("%zu files, %zu bytes\n", files.size(), pac.size());
  return 0;
}

bool LoadArchive(const char* path, std::vector<uint8_t>* pac) {
  if (ReadHostFile(path, pac)) return true;
  std::fprintf(stderr, "pac: %s: cannot read\n", path);
  return false;
}

int List(int argc, char** argv) {
  if (argc != 3) return Usage();
  std::vector<uint8_t> pac;
  if (!LoadArchive(argv[2], &pac)) return 1;
  std::vector<KivPacListed> entries;
  std::string err;
  bool ok = KivPacList(pac.data(), pac.size(), &entries, &err);
  for (const auto& e : entries)
    std::printf("%-32s %10u %10u\n", plat::sjis::ToUtf8Lossy(e.name).c_str(), e.size, e.offset);
  if (!ok) std::fprintf(stderr, "pac: %s: damaged: %s\n", argv[2], err.c_str());
  return ok ? 0 : 1;
}

int Extract(int argc, char** argv) {
  if (argc != 4) return Usage();
  std::vector<uint8_t> pac;
  if (!LoadArchive(argv[2], &pac)) return 1;
  std::string name;
  if (!plat::sjis::FromUtf8(argv[3], &name)) return 1;
  uint8_t key[kKivPacNameSize];
  KivPacNameKey(KivPacPrepareName(name), key);
  KivPacEntry e{};
  if (KivPacLookupMemory(pac.data(), pac.size(), key, &e) != KivPacResult::Found) {
    std::fprintf(stderr, "pac: %s: not found\n", argv[3]);
    return 1;
  }
  return std::fwrite(pac.data() + e.offset, 1, e.size, stdout) == e.size ? 0 : 1;
}

int Cat(int argc, char** argv) {
  std::string base;
  std::vector<std::string> paths;
  const char* name = nullptr;
  for (int i = 2; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--base") && i + 1 < argc) base = argv[++i];
    else if (!std::strcmp(argv[i], "--path") && i + 1 < argc) paths.push_back(argv[++i]);
    else if (!name) name = argv[i];
    else return Usage();
  }
  if (!name) return Usage();
  std::string sys;
  if (!base.empty()) {
    std::filesystem::path abs = std::filesystem::absolute(base);
    std::string s = abs.string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    if (!plat::fs::FromHostPath(s, &sys)) return 1;
    KivSystemPathSetBase(sys.c_str());
  }
  KivSystemPathInit();
  for (const auto& p : paths) {
    if (!plat::fs::FromHostPath(p, &sys) || !KivSystemPathSet(sys.c_str())) return 1;
  }
  if (!plat::fs::FromHostPath(name, &sys)) return 1;
  std::vector<uint8_t> data;
  bool ok = KivFileReadAll(sys.c_str(), &data, 0xFFFFFFFFu, true);
  KivSystemPathUninit();
  if (!ok) {
    // What was searched, in the library's order: each search folder (loose, then in the archive
    // of its name), then the base folder.
    const std::filesystem::path root = base.empty() ? std::filesystem::current_path() : std::filesystem::absolute(base);
    std::fprintf(stderr, "pac: %s: not found (or unreadable); looked in:\n", name);
    for (const auto& p : paths) {
      const std::filesystem::path folder = root / p;
      std::fprintf(stderr, "  %s/ and %s.pac\n", folder.lexically_normal().c_str(),
                   folder.lexically_normal().c_str());
    }
    std::fprintf(stderr, "  %s/\n", root.lexically_normal().c_str());
    return 1;
  }
  if (data.empty()) return 0;
  return std::fwrite(data.data(), 1, data.size(), stdout) == data.size() ? 0 : 1;
}

int SelfTest(int argc, char** argv) {
  long entries = 20000, absent = 20000;
  unsigned long seed = 7;
  for (int i = 2; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--entries")) entries = std::strtol(argv[i + 1], nullptr, 10);
    else if (!std::strcmp(argv[i], "--absent")) absent = std::strtol(argv[i + 1], nullptr, 10);
    else if (!std::strcmp(argv[i], "--seed")) seed = std::strtoul(argv[i + 1], nullptr, 10);
    else return Usage();
  }
  if (entries < 0 || absent < 0 || entries > 2000000) return Usage();
  std::mt19937 rng(static_cast<uint32_t>(seed));
  // Names drawn from bytes that the name rule keeps as they are, with a few
  // crowded first bytes, two-byte characters and trail bytes 0x5C.
  auto randomName = [&] {
    static const char first[] = "ABCMZ0_\x81\x95\xE0\xFC\xB1";
    static const char rest[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-";
    std::string n(1, first[rng() % (sizeof first - 1)]);
    if (plat::sjis::IsLead(static_cast<uint8_t>(n[0]))) n += (rng() % 2) ? '\x5C' : '\x40';
    size_t len = 1 + rng() % 32;
    while (n.size() < len) n += rest[rng() % (sizeof rest - 1)];
    return n;
  };
  std::map<std::string, std::vector<uint8_t>> truth;
  std::vector<KivPacInput> in;
  while (static_cast<long>(truth.size()) < entries) {
    std::string n = randomName();
    if (n.size() > 32 || truth.count(n)) continue;
    std::vector<uint8_t> d(rng() % 16);
    for (auto& b : d) b = static_cast<uint8_t>(rng());
    truth[n] = d;
    in.push_back({n, d});
  }
  std::vector<uint8_t> pac;
  std::string err;
  if (!KivPacBuild(in, &pac, &err)) {
    std::fprintf(stderr, "pac: %s\n", err.c_str());
    return 1;
  }
  long found = 0, misplaced = 0, falsePositives = 0;
  for (const auto& [n, d] : truth) {
    uint8_t key[kKivPacNameSize];
    KivPacNameKey(n, key);
    KivPacEntry a{}, b{};
    int probes;
    bool ok = KivPacLookupMemory(pac.data(), pac.size(), key, &a) == KivPacResult::Found;
    bool walk = KivPacProbeWalk(pac.data(), pac.size(), key, &b, &probes);
    if (!ok || !walk) continue;
    ++found;
    if (a.offset != b.offset || a.size != d.size() ||
        (d.size() && std::memcmp(pac.data() + a.offset, d.data(), d.size()) != 0))
      ++misplaced;
  }
  for (long i = 0; i < absent;) {
    std::string n = randomName();
    if (n.size() > 32 || truth.count(n)) continue;
    ++i;
    uint8_t key[kKivPacNameSize];
    KivPacNameKey(n, key);
    KivPacEntry a{};
    int probes;
    if (KivPacLookupMemory(pac.data(), pac.size(), key, &a) != KivPacResult::NotFound ||
        KivPacProbeWalk(pac.data(), pac.size(), key, &a, &probes))
      ++falsePositives;
  }
  std::printf("%ld found, %ld misplaced, %ld false\n", found, misplaced, falsePositives);
  return (found == entries && misplaced == 0 && falsePositives == 0) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (ToolHelpAsked(argc, argv)) return Usage(true);
  if (argc < 2) return Usage();
  std::string cmd = argv[1];
  if (cmd == "create") return Create(argc, argv);
  if (cmd == "list") return List(argc, argv);
  if (cmd == "extract") return Extract(argc, argv);
  if (cmd == "cat") return Cat(argc, argv);
  if (cmd == "selftest") return SelfTest(argc, argv);
  return Usage();
}
