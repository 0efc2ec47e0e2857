#include "framed_surface.h"

#include <algorithm>
#include <cstring>

#include "fuzz_support.h"

namespace {

constexpr int width = 800, height = 600;
constexpr size_t picture_pixels = size_t{width} * height;
// 64 rows on each side: far more than a stray column or row would reach.
constexpr size_t guard_pixels = 64 * size_t{width};

// Neither a grey that the decoder writes nor the picture's start.
constexpr Uint32 guard_value = 0xDEADBEEF;
constexpr Uint32 start_value = 0x00123456;

// Guards, then the start picture, then guards: what each decoder starts from, and what the
// guards must still hold after it. Copied whole, which is far faster under ASan than filling.
std::vector<Uint32> make_pristine() {
    std::vector<Uint32> m(guard_pixels + picture_pixels + guard_pixels, guard_value);
    std::fill(m.begin() + guard_pixels, m.end() - guard_pixels, start_value);
    return m;
}

const std::vector<Uint32> &pristine() {
    static const std::vector<Uint32> memory = make_pristine();
    return memory;
}

} // namespace

framed_surface make_framed_surface() {
    framed_surface f{std::vector<Uint32>(guard_pixels + picture_pixels + guard_pixels), nullptr};
    f.surface = SDL_CreateRGBSurfaceFrom(f.memory.data() + guard_pixels, width, height, 32,
                                         width * 4, 0x00FF0000, 0x0000FF00, 0x000000FF, 0);
    check(f.surface != nullptr, "SDL_CreateRGBSurfaceFrom");
    return f;
}

void reset_framed_surface(framed_surface *f) {
    std::memcpy(f->memory.data(), pristine().data(), f->memory.size() * sizeof(Uint32));
}

bool guards_intact(const framed_surface &f) {
    const size_t after = guard_pixels + picture_pixels, bytes = guard_pixels * sizeof(Uint32);
    return std::memcmp(f.memory.data(), pristine().data(), bytes) == 0 &&
           std::memcmp(f.memory.data() + after, pristine().data() + after, bytes) == 0;
}

bool only_greys(const framed_surface &f) {
    const Uint32 *p = f.memory.data() + guard_pixels;
    for (size_t k = 0; k < picture_pixels; ++k)
        if (p[k] != start_value && p[k] != (p[k] & 0xFF) * 0x010101u)
            return false;
    return true;
}

bool only_pixels(const framed_surface &f) {
    const Uint32 *p = f.memory.data() + guard_pixels;
    for (size_t k = 0; k < picture_pixels; ++k)
        if ((p[k] & 0xFF000000u) != 0)
            return false;
    return true;
}

bool same_memory(const framed_surface &a, const framed_surface &b) {
    return a.memory.size() == b.memory.size() &&
           std::memcmp(a.memory.data(), b.memory.data(), a.memory.size() * sizeof(Uint32)) == 0;
}
