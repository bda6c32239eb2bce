#include "platform/atomic_file.h"
namespace plat {
bool WriteFileAtomic(std::string_view, const void*, size_t) { return false; }
bool WriteFileAtomicHost(std::string_view, const void*, size_t) { return false; }
}  // namespace plat
