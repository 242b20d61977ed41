#include "orvane/base/lowercase.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "lowercase_table.hpp"
#include "orvane/base/text.hpp"

#ifdef ORVANE_HAVE_ICU
#include <unicode/ucasemap.h>
#endif

namespace orv::text {
namespace {

constexpr char32_t capital_sigma = 0x3A3;
constexpr char32_t final_sigma = 0x3C2;

// ASCII text lower-cases byte by byte; no other rule can touch it. Eight bytes at a
// time: with no byte above 0x7F, adding 0x3F sets the top bit of each byte from "A"
// up and adding 0x25 that of each byte above "Z", so their difference marks A to Z.
bool lower_ascii_into(std::string_view s, std::string& out) {
    constexpr std::uint64_t ones = 0x0101010101010101ull, tops = 0x8080808080808080ull;
    out.resize(s.size());
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, s.data() + i, 8);
        if (w & tops) return false;
        const std::uint64_t upper = ((w + ones * (0x80 - 'A')) ^ (w + ones * (0x80 - 'Z' - 1))) & tops;
        w |= upper >> 2;
        std::memcpy(out.data() + i, &w, 8);
    }
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (static_cast<unsigned char>(c) >= 0x80) return false;
        out[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
    }
    return true;
}

bool in_ranges(const lower_table::CodeRange* ranges, std::size_t count, char32_t c) {
    const auto* end = ranges + count;
    const auto* it = std::upper_bound(ranges, end, c, [](char32_t v, const lower_table::CodeRange& r) {
        return v < r.first;
    });
    return it != ranges && c <= (it - 1)->last;
}

bool is_cased(char32_t c) { return in_ranges(lower_table::cased, lower_table::cased_count, c); }
bool is_case_ignorable(char32_t c) {
    return in_ranges(lower_table::case_ignorable, lower_table::case_ignorable_count, c);
}

// Walks from `from` in steps of `step` over case-ignorable characters and tells
// whether a cased one comes next (a character that is both counts as ignorable).
bool cased_letter_beside(const std::vector<char32_t>& cps, std::size_t from, int step) {
    for (std::ptrdiff_t i = static_cast<std::ptrdiff_t>(from) + step;
         i >= 0 && i < static_cast<std::ptrdiff_t>(cps.size()); i += step) {
        const char32_t c = cps[static_cast<std::size_t>(i)];
        if (is_case_ignorable(c)) continue;
        return is_cased(c);
    }
    return false;
}

void lower_builtin(std::string_view utf8, std::string& out) {
    std::vector<char32_t> cps;
    cps.reserve(utf8.size());
    for (std::size_t pos = 0; pos < utf8.size();) cps.push_back(next_code_point(utf8, pos));

    out.clear();
    out.reserve(utf8.size() + utf8.size() / 2);
    const auto* begin = lower_table::mappings;
    const auto* end = begin + lower_table::mapping_count;
    for (std::size_t i = 0; i < cps.size(); ++i) {
        const char32_t c = cps[i];
        if (c < 0x80) {
            out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
            continue;
        }
        if (c == capital_sigma && cased_letter_beside(cps, i, -1) && !cased_letter_beside(cps, i, 1)) {
            append_utf8(out, final_sigma);
            continue;
        }
        const auto* m = std::lower_bound(begin, end, c, [](const lower_table::LowerMapping& m, char32_t v) {
            return m.from < v;
        });
        if (m == end || m->from != c) {
            append_utf8(out, c);
            continue;
        }
        for (const char32_t t : m->to)
            if (t != 0) append_utf8(out, t);
    }
}

#ifdef ORVANE_HAVE_ICU
// The root locale (""), never the process's default: a Turkish default would turn
// "I" into a dotless i.
const UCaseMap* root_case_map() {
    static const UCaseMap* map = [] {
        UErrorCode err = U_ZERO_ERROR;
        UCaseMap* m = ucasemap_open("", 0, &err);
        return U_SUCCESS(err) ? m : nullptr;
    }();
    return map;
}

bool lower_icu(std::string_view utf8, std::string& out) {
    const UCaseMap* map = root_case_map();
    if (map == nullptr) return false;
    out.resize(utf8.size() + utf8.size() / 2 + 16);
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode err = U_ZERO_ERROR;
        const int32_t n = ucasemap_utf8ToLower(map, out.data(), static_cast<int32_t>(out.size()), utf8.data(),
                                               static_cast<int32_t>(utf8.size()), &err);
        if (err == U_BUFFER_OVERFLOW_ERROR) {
            out.resize(static_cast<std::size_t>(n));
            continue;
        }
        if (U_FAILURE(err)) return false;
        out.resize(static_cast<std::size_t>(n));
        return true;
    }
    return false;
}
#endif

}  // namespace

void to_lower(std::string_view utf8, std::string& out) {
    if (lower_ascii_into(utf8, out)) return;
#ifdef ORVANE_HAVE_ICU
    if (lower_icu(utf8, out)) return;
#endif
    lower_builtin(utf8, out);
}

bool to_lower_ascii(std::string_view text, std::string& out) { return lower_ascii_into(text, out); }

std::string to_lower(std::string_view utf8) {
    std::string out;
    to_lower(utf8, out);
    return out;
}

std::string to_lower_builtin(std::string_view utf8) {
    std::string out;
    lower_builtin(utf8, out);
    return out;
}

}  // namespace orv::text
