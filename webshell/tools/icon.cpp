/*
 * Picks one image out of an icon file's directory, decodes it and resamples it when its real width
 * is not the one asked for. Bounds are checked in layers: read_ico proves that the directory and
 * each entry lie inside the file, then decode checks its own slice before touching pixels. The
 * byte readers check nothing and depend on those tests having run first.
 */
#include "icon.hpp"

#include <algorithm>

namespace webshell::tool {

namespace {

// Little-endian, so bytes 34 12 (hex) give 0x1234. The casts to uint8_t stop bytes from 0x80 up
// being sign-extended where char is signed. The caller must know that at + 1 is in range.
std::uint32_t u16(std::string_view b, std::size_t at) {
    return std::uint8_t(b[at]) | std::uint32_t(std::uint8_t(b[at + 1])) << 8;
}
std::uint32_t u32(std::string_view b, std::size_t at) { return u16(b, at) | u16(b, at + 2) << 16; }

struct Entry {
    int size;
    std::size_t offset;
    std::size_t length;
};

orv::Result<Rgba> decode(std::string_view image) {
    if (image.size() >= 8 && image.substr(0, 8) == "\x89PNG\r\n\x1a\n") {
        return orv::fail("PNG images inside icon files are not supported");
    }
    if (image.size() < 40 || u32(image, 0) < 40) {
        return orv::fail("truncated bitmap header");
    }
    std::uint32_t header = u32(image, 0);
    auto width = static_cast<std::int32_t>(u32(image, 4));
    auto height2 = static_cast<std::int32_t>(u32(image, 8));
    if (u16(image, 14) != 32 || u32(image, 16) != 0) {
        return orv::fail("only uncompressed 32-bit bitmaps are supported");
    }
    // The height field counts the colour rows and the mask rows together, so a 32-pixel icon
    // states 64.
    if (width <= 0 || width > 1024 || height2 != 2 * width) {
        return orv::fail("unexpected bitmap size");
    }
    const int w = width, h = width;
    std::size_t colour_at = header;
    // Mask rows hold one bit per pixel, padded to 4 bytes: a width of 48 gives 79 / 32 = 2 words,
    // or 8 bytes.
    std::size_t mask_stride = ((w + 31) / 32) * 4;
    std::size_t mask_at = colour_at + std::size_t(w) * h * 4;
    if (image.size() < mask_at + mask_stride * h) {
        return orv::fail("truncated bitmap");
    }
    Rgba out{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4)};
    bool any_alpha = false;
    for (int y = 0; y < h; ++y) {
        // Bitmap rows run from the bottom.
        std::size_t row = colour_at + std::size_t(h - 1 - y) * w * 4;
        for (int x = 0; x < w; ++x) {
            std::size_t s = row + std::size_t(x) * 4, d = (std::size_t(y) * w + x) * 4;
            // Pixels are stored as blue, green, red, alpha, so the first and third bytes swap
            // places.
            out.pixels[d] = std::uint8_t(image[s + 2]);
            out.pixels[d + 1] = std::uint8_t(image[s + 1]);
            out.pixels[d + 2] = std::uint8_t(image[s]);
            out.pixels[d + 3] = std::uint8_t(image[s + 3]);
            any_alpha = any_alpha || image[s + 3] != 0;
        }
    }
    if (!any_alpha) {
        for (int y = 0; y < h; ++y) {
            std::size_t row = mask_at + std::size_t(h - 1 - y) * mask_stride;
            for (int x = 0; x < w; ++x) {
                // The leftmost pixel is the highest bit: x = 10 reads byte 1 shifted right by 5.
                bool transparent = (std::uint8_t(image[row + x / 8]) >> (7 - x % 8)) & 1;
                out.pixels[(std::size_t(y) * w + x) * 4 + 3] = transparent ? 0 : 255;
            }
        }
    }
    return out;
}

Rgba scale(const Rgba& in, int size) {
    Rgba out{size, size, std::vector<std::uint8_t>(std::size_t(size) * size * 4)};
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // Nearest pixel, rounded down, without blending: from 48 to 32, x = 31 reads column
            // 46. As x < size, the result stays below the input width.
            int sx = x * in.width / size, sy = y * in.height / size;
            std::copy_n(in.pixels.begin() + (std::size_t(sy) * in.width + sx) * 4, 4,
                        out.pixels.begin() + (std::size_t(y) * size + x) * 4);
        }
    }
    return out;
}

}  // namespace

orv::Result<Rgba> read_ico(std::string_view b, int size) {
    if (b.size() < 6 || u16(b, 0) != 0 || u16(b, 2) != 1) {
        return orv::fail("not an icon file");
    }
    std::uint32_t count = u16(b, 4);
    if (count == 0 || b.size() < 6 + 16 * std::size_t(count)) {
        return orv::fail("truncated icon directory");
    }
    std::vector<Entry> entries;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::size_t at = 6 + 16 * std::size_t(i);
        int side = std::uint8_t(b[at]) == 0 ? 256 : std::uint8_t(b[at]);
        Entry e{side, u32(b, at + 12), u32(b, at + 8)};
        // Comparing the length with what remains after the offset avoids a sum that could wrap.
        // One bad entry rejects the whole file, even if another would have been chosen.
        if (e.offset > b.size() || e.length > b.size() - e.offset) {
            return orv::fail("icon image outside the file");
        }
        entries.push_back(e);
    }
    // Exact size first, then the smallest larger one, then the largest.
    auto rank = [&](const Entry& e) {
        // For size 32, entries of 16, 48 and 256 rank {1,16}, {0,16} and {0,224}, so 48 wins. On a
        // tie min_element keeps the earlier entry.
        return e.size >= size ? std::pair{0, e.size - size} : std::pair{1, size - e.size};
    };
    auto best = std::min_element(entries.begin(), entries.end(),
                                 [&](const Entry& a, const Entry& c) { return rank(a) < rank(c); });
    auto image = decode(b.substr(best->offset, best->length));
    if (!image) {
        return orv::fail(image.error());
    }
    // The directory's size only ranks entries; the decoded width decides whether to scale.
    return image->width == size ? std::move(*image) : scale(*image, size);
}

}  // namespace webshell::tool
