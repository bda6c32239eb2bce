// The movie decoder's front: the Player and Probe of movie_ff.h over the
// decoder's function table, which is linked in or loaded from the plugin
// beside this library the first time a movie is opened or probed.
#include <dlfcn.h>

#include <mutex>
#include <string>

#include "platform/log.h"
#include "platform/movie_ff.h"
#include "platform/movie_plugin.h"

namespace plat::movie {

namespace {

constexpr char kPluginName[] = "libKivMovie.so";

struct Loaded {
  const KivMovieTable* table = nullptr;
  std::string error;  // why there is no table
};

// The folder of the module that holds this code ("" when unknown).
std::string OwnFolder() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&OwnFolder), &info) || !info.dli_fname) return "";
  std::string path = info.dli_fname;
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

Loaded Load() {
  Loaded l;
  if ((l.table = LinkedMovieTable())) return l;
  const std::string path = OwnFolder() + kPluginName;
  // The plugin stays loaded until the process ends: decode threads may still
  // be winding down when the last player goes.
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    const char* why = dlerror();
    l.error = "the movie decoder " + path + " cannot be loaded (" + (why ? why : "unknown") + ")";
    return l;
  }
  auto get = reinterpret_cast<const KivMovieTable* (*)()>(dlsym(lib, "KivMovieTableGet"));
  const KivMovieTable* t = get ? get() : nullptr;
  if (!t || t->version != KIV_MOVIE_TABLE_VERSION) {
    l.error = "the movie decoder " + path + " does not match this library";
    return l;
  }
  l.table = t;
  return l;
}

// The table, loaded once; null with the reason logged once when it cannot be.
const KivMovieTable* Table(std::string* error) {
  static const Loaded loaded = [] {
    Loaded l = Load();
    if (!l.table) PLAT_ERROR("movie: %s", l.error.c_str());
    return l;
  }();
  if (!loaded.table && error) *error = loaded.error;
  return loaded.table;
}

}  // namespace

struct Player::Impl {
  const KivMovieTable* t;
  void* h;
  ~Impl() { t->close(h); }
};

Player::Player(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Player::~Player() = default;

std::unique_ptr<Player> Player::Open(const Region& region, const Options& options, std::string* error) {
  const KivMovieTable* t = Table(error);
  if (!t) return nullptr;
  void* h = t->open(&region, &options, error);
  if (!h) return nullptr;
  return std::unique_ptr<Player>(new Player(std::unique_ptr<Impl>(new Impl{t, h})));
}

const Info& Player::info() const { return *impl_->t->info(impl_->h); }
int32_t Player::outWidth() const { return impl_->t->outWidth(impl_->h); }
int32_t Player::outHeight() const { return impl_->t->outHeight(impl_->h); }
bool Player::FrameAt(int64_t ms, Frame* out) { return impl_->t->frameAt(impl_->h, ms, out); }
Status Player::status() { return impl_->t->status(impl_->h); }
std::string Player::error() {
  std::string e;
  impl_->t->error(impl_->h, &e);
  return e;
}
void Player::Seek(int64_t ms) { impl_->t->seek(impl_->h, ms); }

bool Probe(const Region& region, Info* info, std::string* error) {
  const KivMovieTable* t = Table(error);
  return t && t->probe(&region, info, error);
}

void SetReadFailureForTest(int64_t afterBytes) {
  if (const KivMovieTable* t = Table(nullptr)) t->setReadFailureForTest(afterBytes);
}

}  // namespace plat::movie
