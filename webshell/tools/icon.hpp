#pragma once
// Reads one image of a Windows icon file (.ico) into RGBA rows from the top.

#include <cstdint>
#include <string_view>
#include <vector>

#include "orvane/base/error.hpp"

namespace webshell::tool {

struct Rgba {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // width * height * 4
};

// The image of `size` by `size` pixels, or the nearest larger one (else the largest)
// scaled to that size. Images must be uncompressed 32-bit bitmaps; where the colour
// bitmap has no alpha at all, the mask gives it (a set bit is transparent).
orv::Result<Rgba> read_ico(std::string_view bytes, int size);

}  // namespace webshell::tool
