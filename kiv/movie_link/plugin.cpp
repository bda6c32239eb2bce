// libKiv.so carries no movie decoder: it loads dll/libKivMovie.so from beside
// itself when the first movie is opened.
#include "platform/movie_plugin.h"

namespace plat::movie {
const KivMovieTable* LinkedMovieTable() { return nullptr; }
}  // namespace plat::movie
