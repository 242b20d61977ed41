/*
 * Checks, repairs and converts UTF-8 and UTF-16 text, and trims white space. Validation goes
 * through valid_run_end, which skips ASCII quickly and asks sequence_at about the other bytes.
 * next_code_point does no checking, so the functions built on it need input that is already valid
 * UTF-8.
 */
#include "orvane/base/text.hpp"

#include <cstdint>
#include <cstring>

namespace orv::text {
namespace {

// Length of the valid sequence at `i`, or 0 when the bytes there start no valid
// sequence; `bad` then tells how many bytes form the maximal invalid subpart.
std::size_t sequence_at(std::string_view s, std::size_t i, std::size_t& bad) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    bad = 1;
    if (c < 0x80) return 1;
    std::size_t need;
    // Limits for the first continuation byte, narrowed below for four lead bytes: E0 and F0 would
    // otherwise allow overlong forms, ED surrogates, and F4 code points above U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 2;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 3;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        // Input that ends too early counts the bytes seen so far: E2 82 at the end gives bad = 2,
        // so lossy_utf8 writes one U+FFFD for both.
        if (i + k >= s.size()) { bad = k; return 0; }
        const unsigned char t = b(i + k);
        const unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
        if (t < l || t > h) { bad = k; return 0; }
    }
    return need + 1;
}

}  // namespace

namespace {
// The end of the valid text from `i`: plain ASCII is skipped eight bytes at a time.
std::size_t valid_run_end(std::string_view bytes, std::size_t i) {
    std::size_t bad = 0;
    while (i < bytes.size()) {
        while (i + 8 <= bytes.size()) {
            std::uint64_t word;
            std::memcpy(&word, bytes.data() + i, 8);
            // A set top bit means a non-ASCII byte somewhere in the word. The steps below then
            // move past the ASCII bytes before it one by one.
            if (word & 0x8080808080808080ull) break;
            i += 8;
        }
        if (i == bytes.size()) break;
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t n = sequence_at(bytes, i, bad);
        if (n == 0) break;
        i += n;
    }
    return i;
}
}  // namespace

std::size_t valid_utf8_prefix(std::string_view bytes) { return valid_run_end(bytes, 0); }

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0, bad = 0;
    while (i < bytes.size()) {
        const std::size_t end = valid_run_end(bytes, i);
        out.append(bytes.substr(i, end - i));
        if (end == bytes.size()) break;
        // Called again only for `bad`, which is at least 1, so the loop advances even when no
        // valid text precedes the fault.
        sequence_at(bytes, end, bad);
        out += "\xEF\xBF\xBD";
        i = end + bad;
    }
    return out;
}

// Picks the length from the size of `cp`: U+20AC takes three bytes, E2 82 AC. Surrogates and
// values above U+10FFFF are not rejected, so callers must exclude them.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes the character at `pos` and moves `pos` past it. Length comes from the lead byte alone,
// with no bounds check, so `pos` must be at the start of a complete sequence.
char32_t next_code_point(std::string_view s, std::size_t& pos) {
    const auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[k])); };
    const char32_t c = b(pos);
    if (c < 0x80) { pos += 1; return c; }
    if (c < 0xE0) { const char32_t r = ((c & 0x1F) << 6) | (b(pos + 1) & 0x3F); pos += 2; return r; }
    if (c < 0xF0) {
        const char32_t r = ((c & 0x0F) << 12) | ((b(pos + 1) & 0x3F) << 6) | (b(pos + 2) & 0x3F);
        pos += 3;
        return r;
    }
    const char32_t r = ((c & 0x07) << 18) | ((b(pos + 1) & 0x3F) << 12) | ((b(pos + 2) & 0x3F) << 6) |
                       (b(pos + 3) & 0x3F);
    pos += 4;
    return r;
}

namespace {
// Strict stops at a lone surrogate and returns false, with `out` holding the text decoded so far;
// otherwise U+FFFD takes its place.
template <bool Strict>
bool utf16_decode(std::u16string_view units, std::string& out) {
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            append_utf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            if (Strict) return false;
            append_utf8(out, 0xFFFD);
        } else {
            append_utf8(out, u);
        }
    }
    return true;
}
}  // namespace

Result<std::string> utf16_to_utf8(std::u16string_view units) {
    std::string out;
    if (!utf16_decode<true>(units, out)) return fail("invalid utf-16: lone surrogate found");
    return out;
}

std::string utf16_to_utf8_lossy(std::u16string_view units) {
    std::string out;
    utf16_decode<false>(units, out);
    return out;
}

std::u16string utf8_to_utf16(std::string_view utf8) {
    std::u16string out;
    // Enough for any valid input, as no sequence yields more UTF-16 units than it has bytes.
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const char32_t cp = next_code_point(utf8, i);
        if (cp >= 0x10000) {
            // For U+1F600 the offset is 0xF600, which splits into D83D and DE00.
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

bool is_white_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

// Returns a view into `s`, empty when there is nothing but white space.
std::string_view trim_white_space(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        std::size_t next = begin;
        if (!is_white_space(next_code_point(s, next))) break;
        begin = next;
    }
    std::size_t end = s.size();
    while (end > begin) {
        // Going backwards, the last byte may be a continuation byte, so walk back to the lead byte
        // before decoding.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        std::size_t probe = start;
        if (!is_white_space(next_code_point(s, probe))) break;
        end = start;
    }
    return s.substr(begin, end - begin);
}

}  // namespace orv::text
