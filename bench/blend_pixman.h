// The system's pixman library loaded at run time, for the compositor's benchmark and
// its outside-oracle test only (never part of the program). Absent library: `create`
// stays null and the callers skip.
#pragma once
#include <dlfcn.h>

#include <cstdint>
#include <vector>

struct BlendPixman {
  using CreateBits = void* (*)(uint32_t format, int w, int h, uint32_t* bits, int stride);
  using Composite = void (*)(int op, void* src, void* mask, void* dst, int32_t sx, int32_t sy, int32_t mx,
                             int32_t my, int32_t dx, int32_t dy, int32_t w, int32_t h);
  using Unref = int (*)(void*);
  static constexpr uint32_t kA8R8G8B8 = 0x20028888u;
  // Operators used here.
  enum Op { kSrc = 0x01, kOver = 0x03, kAdd = 0x0c, kMultiply = 0x30, kScreen = 0x31, kOverlay = 0x32,
            kDarken = 0x33, kLighten = 0x34, kColorDodge = 0x35, kColorBurn = 0x36 };
  CreateBits create = nullptr;
  Composite composite = nullptr;
  Unref unref = nullptr;

  BlendPixman() {
    void* lib = dlopen("libpixman-1.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return;
    create = reinterpret_cast<CreateBits>(dlsym(lib, "pixman_image_create_bits"));
    composite = reinterpret_cast<Composite>(dlsym(lib, "pixman_image_composite32"));
    unref = reinterpret_cast<Unref>(dlsym(lib, "pixman_image_unref"));
    if (!create || !composite || !unref) create = nullptr;
  }
  static const BlendPixman& Get() {
    static const BlendPixman p;
    return p;
  }
};
