/*
 * Checks Unicode lowercasing of UTF-8 text, in particular the mappings that depend on context or
 * change the length. The same cases go through to_lower and to_lower_builtin, which must agree,
 * and pure ASCII also goes through to_lower_ascii. Where ORVANE_HAVE_ICU is defined, the two are
 * also compared over all code points above ASCII and on random strings rich in sigmas.
 */
#include "orvane/base/lowercase.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "orvane/base/text.hpp"

namespace {

using orv::text::to_lower;
using orv::text::to_lower_builtin;

struct Case {
    const char* name;
    std::string in;
    std::string out;
};

// A capital sigma becomes the final form U+03C2 if a cased letter comes before it and none after
// it, looking past marks and apostrophes. So a sigma before an apostrophe and a letter stays
// U+03C3, and one after a digit does too, since a digit is not cased. Output length can differ
// from input length: U+0130 takes two bytes and its lower-case form three.
const std::vector<Case> cases = {
    {"empty", "", ""},
    {"ascii", "ERROR: Connection Refused [42]", "error: connection refused [42]"},
    {"capital I keeps its dot off", "I", "i"},
    {"dotted capital I becomes i and a combining dot", "\u0130", "i\u0307"},
    {"dotted capital I inside a word", "\u0130STANBUL", "i\u0307stanbul"},
    {"sigma alone", "\u03A3", "\u03C3"},
    {"sigma ending a word", "\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2"},
    {"sigma ending words before space and stop", "\u0391\u03A3 \u0392\u03A3.", "\u03B1\u03C2 \u03B2\u03C2."},
    {"sigma inside a word", "\u0391\u03A3\u0391", "\u03B1\u03C3\u03B1"},
    {"sigma starting a word", "\u03A3\u0391", "\u03C3\u03B1"},
    {"sigma after a digit", "1\u03A3", "1\u03C3"},
    {"sigma then a combining mark ends the word", "\u0391\u03A3\u0301", "\u03B1\u03C2\u0301"},
    {"sigma after an apostrophe still follows the letter", "\u0391'\u03A3", "\u03B1'\u03C2"},
    {"sigma before apostrophe and letter", "\u0391\u03A3'\u0391", "\u03B1\u03C3'\u03B1"},
    {"sigma between latin letters", "a\u03A3", "a\u03C2"},
    {"sharp s capital", "\u1E9E", "\u00DF"},
    {"ohm, kelvin and angstrom signs", "\u2126\u212A\u212B", "\u03C9k\u00E5"},
    {"titlecase digraph", "\u01C5", "\u01C6"},
    {"cherokee", "\u13A0", "\uAB70"},
    {"deseret (four-byte)", "\U00010400", "\U00010428"},
    {"mixed scripts", "Error \u03A3\u03A6\u0391\u039B\u039C\u0391 \u0130",
     "error \u03C3\u03C6\u03B1\u03BB\u03BC\u03B1 i\u0307"},
    {"non-ASCII after a long ASCII run", "ABCDEFGHIJKLMNOP \u0130 QRSTUVWXY\u03A3",
     "abcdefghijklmnop i\u0307 qrstuvwxy\u03C2"},
    {"no case stays", "\u65E5\u672C 123 \U0001F600", "\u65E5\u672C 123 \U0001F600"},
};

TEST(Lowercase, MapsFullyWithFinalSigma) {
    for (const auto& c : cases) {
        EXPECT_EQ(to_lower(c.in), c.out) << c.name;
        EXPECT_EQ(to_lower_builtin(c.in), c.out) << c.name << " (built-in tables)";
    }
}

TEST(Lowercase, AsciiLowersEveryByteAtEveryOffset) {
    std::string all;
    for (int c = 0; c < 0x80; ++c) all += static_cast<char>(c);
    for (std::size_t offset = 0; offset < 8; ++offset) {
        // The padding moves the ASCII block through eight starting positions, which would expose a
        // routine that handles bytes differently by position. @ and [ are the neighbours of A and
        // Z and must stay unchanged.
        const std::string in = std::string(offset, '@') + all + std::string(offset, '[');
        std::string expected = in;
        for (char& c : expected)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        EXPECT_EQ(to_lower(in), expected) << "offset " << offset;
        EXPECT_EQ(to_lower_builtin(in), expected) << "offset " << offset;
        std::string out;
        EXPECT_TRUE(orv::text::to_lower_ascii(in, out));
        EXPECT_EQ(out, expected) << "offset " << offset;
        // to_lower_ascii reports non-ASCII input by returning false, wherever the byte stands, so
        // it is tried at the end and at the start.
        EXPECT_FALSE(orv::text::to_lower_ascii(in + "\u00C9", out)) << "offset " << offset;
        EXPECT_FALSE(orv::text::to_lower_ascii("\u00C9" + in, out)) << "offset " << offset;
    }
}

// The two-argument form replaces what the buffer holds instead of appending, and nothing of a
// longer earlier result may remain.
TEST(Lowercase, ReusedBufferIsReplaced) {
    std::string out = "left over from before";
    to_lower("\u0130X", out);
    EXPECT_EQ(out, "i\u0307x");
    to_lower("AB", out);
    EXPECT_EQ(out, "ab");
}

#ifdef ORVANE_HAVE_ICU
// The Windows build relies on the committed table; it must agree with ICU everywhere.

TEST(LowercaseTable, AgreesWithIcuForEveryCodePoint) {
    std::string batch;
    // Comparing in batches of about 4000 bytes avoids a call for each code point. The failure
    // message shows the end of the batch.
    auto check = [&] {
        ASSERT_EQ(to_lower_builtin(batch), to_lower(batch)) << "in a batch ending " << batch.substr(batch.size() - 40);
        batch.clear();
    };
    for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
        // Surrogates are not characters on their own and have no valid UTF-8 form.
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        orv::text::append_utf8(batch, c);
        // The space keeps neighbouring code points from forming one word, which would change how a
        // sigma is mapped.
        batch += ' ';
        if (batch.size() > 4000) check();
    }
    // Compares the last batch, which the size test in the loop may have left over.
    check();
}

TEST(LowercaseTable, AgreesWithIcuAroundSigma) {
    // Cased, case-ignorable, both (U+0345), neither, and letters of several scripts.
    const std::vector<char32_t> pool = {0x3A3, 'A', 'a', '1', ' ', '\'', '.', 0x301, 0x345, 0xAD, 0x2BC,
                                        0x391, 0x3B1, 0x130, 0x1F88, 0x1C5, 0x2C0, 0x10400, 0x5D0, 0x200D};
    // The fixed seed starts the generator from the same state in each run.
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1), length(1, 7);
    for (int i = 0; i < 20000; ++i) {
        std::string s;
        const std::size_t n = length(rng);
        // Sigma gets a second chance beside its own place in the pool: 1/20 + 19/20 * 1/20, or
        // nearly one character in ten.
        for (std::size_t k = 0; k < n; ++k) orv::text::append_utf8(s, pick(rng) == 0 ? 0x3A3 : pool[pick(rng)]);
        ASSERT_EQ(to_lower_builtin(s), to_lower(s)) << "input " << s;
    }
}
#endif

}  // namespace
