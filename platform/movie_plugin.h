// The movie decoder's function table. The decoder and the codec libraries it
// needs live in a plugin (dll/libKivMovie.so beside libKiv.so) that is loaded
// when the first movie is opened or probed, so a game that shows no movie at
// start does not pay for loading them. Programs that link the decoder in
// (tests, tools) get the same table without loading anything.
#pragma once

#include <cstdint>
#include <string>

#include "platform/movie_ff.h"

extern "C" {

enum : uint32_t { KIV_MOVIE_TABLE_VERSION = 1 };

// Handles are the decoder's own; every entry is safe with the handle that open
// returned until close.
struct KivMovieTable {
  uint32_t version;
  void* (*open)(const plat::movie::Region* region, const plat::movie::Options* options, std::string* error);
  void (*close)(void* player);
  const plat::movie::Info* (*info)(void* player);
  int32_t (*outWidth)(void* player);
  int32_t (*outHeight)(void* player);
  bool (*frameAt)(void* player, int64_t ms, plat::movie::Frame* out);
  plat::movie::Status (*status)(void* player);
  void (*error)(void* player, std::string* out);
  void (*seek)(void* player, int64_t ms);
  bool (*probe)(const plat::movie::Region* region, plat::movie::Info* info, std::string* error);
  void (*setReadFailureForTest)(int64_t afterBytes);
};

// The plugin's one exported entry.
const KivMovieTable* KivMovieTableGet(void);
}

namespace plat::movie {
// The table linked into this program, or null when the decoder is a plugin
// (defined once per link: the decoder itself, or the library's stand-in).
const KivMovieTable* LinkedMovieTable();
}  // namespace plat::movie
