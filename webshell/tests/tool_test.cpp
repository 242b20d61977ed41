// The build-time tool's pieces: SHA-256 and hash sources, Base64, the HTML normaliser,
// the perfect-hash table, icon reading, and the errors of its input files.

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "generate.hpp"
#include "html.hpp"
#include "icon.hpp"
#include "phf.hpp"
#include "sha256.hpp"
#include "orvane/testing/support.hpp"
#include "webshell/context.hpp"

namespace {

using namespace webshell::tool;

// Writes two lowercase digits per byte, high half first, so 0xe3 becomes "e3". The expected
// digests are lowercase too, and the comparison is exact.
std::string hex(const std::array<std::uint8_t, 32>& d) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (auto b : d) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

TEST(Sha256, MatchesKnownDigests) {
    // Digests from sha256sum; the lengths cover one block, the padding edge (55 and
    // 64 bytes), two blocks and many blocks.
    struct Case {
        std::string input;
        std::string_view digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(55, 'x'), "d5e285683cd4efc02d021a5c62014694958901005d6f71e89e0989fac77e4072"},
        {std::string(64, 'x'), "7ce100971f64e7001e8fe5a51973ecdfe1ced42befe7ee8d5fd6219506b5393c"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    // A failure names the input by its length, since printing the million-byte one would bury the
    // report.
    for (const auto& c : cases) {
        EXPECT_EQ(hex(sha256(c.input)), c.digest) << c.input.size() << " bytes";
    }
}

// The first seven cases go through the three remainders of length by 3: one byte left over gives
// two "=", two give one, none gives none. The last case has bytes above 0x7f, which go wrong if a
// signed char is widened with its sign. Its bits split into 63, 63, 59, 61, hence "//79", which
// also pins the alphabet to the one with "/".
TEST(Base64, PadsLikeTheStandard) {
    std::pair<std::string_view, std::string_view> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
        {"\xff\xfe\xfd", "//79"},
    };
    for (auto [in, out] : cases) {
        EXPECT_EQ(base64(in), out) << in;
    }
}

// The result keeps its single quotes because a Content-Security-Policy header wants a hash source
// written that way.
TEST(HashSource, IsTheSameForCrLfAndLfForms) {
    // Expected values from `openssl dgst -sha256 -binary | base64` over the LF form.
    const std::string expected = "'sha256-SVCErWrUsacl1CS4fG/Nb6pRhKiAsoMtLtz9l7SH/EM='";
    EXPECT_EQ(hash_source("console.log(\"hi\");\nlet x = 1;\n"), expected);
    EXPECT_EQ(hash_source("console.log(\"hi\");\r\nlet x = 1;\r\n"), expected);
    // Here the two lines end differently, so line endings have to be converted one by one and not
    // by a choice made once for the whole text.
    EXPECT_EQ(hash_source("console.log(\"hi\");\r\nlet x = 1;\n"), expected);
    // A lone CR is not a CR LF, and any other change changes the hash.
    EXPECT_NE(hash_source("console.log(\"hi\");\rlet x = 1;\r"), expected);
    EXPECT_NE(hash_source("console.log(\"hi\");\nlet x = 2;\n"), expected);
    EXPECT_EQ(hash_source("alert(1)\n"), "'sha256-MaeD7tQk/YNyd6Pm9J12ROmv0Z93QwNN4VH7v3gI+RI='");
}

// Names are lowercased before repeats are looked for: in `<p a=1 A=2 b>` the second name becomes a
// repeat of `a`, the first value wins, and `b` gets an empty value. Values keep their case. Text,
// comments and the insides of script and style pass through unchanged. The slash of `<p/>` is
// dropped, as HTML ignores it there, while `<svg/>` has to become an open and a close tag to keep
// its meaning.
TEST(HtmlNormaliser, WritesEveryAttributeWithAQuotedValue) {
    std::pair<std::string_view, std::string_view> cases[] = {
        {"<input disabled>", "<input disabled=\"\">"},
        {"<input disabled/>", "<input disabled=\"\">"},
        {"<br/>", "<br>"},
        {"<a href=x.html>", "<a href=\"x.html\">"},
        {"<a href='x.html' title='say \"hi\"'>", "<a href=\"x.html\" title=\"say &quot;hi&quot;\">"},
        {"<DIV Class=\"A\">", "<div class=\"A\">"},
        {"<p a=1 A=2 b>", "<p a=\"1\" b=\"\">"},
        {"<p   a = \"1\"\n\tb>", "<p a=\"1\" b=\"\">"},
        {"a\r\nb\rc\n", "a\nb\nc\n"},
        {"<p title=\"x\r\ny\">", "<p title=\"x\ny\">"},
        {"<!DOCTYPE html>", "<!DOCTYPE html>"},
        {"<!-- <b x> -->", "<!-- <b x> -->"},
        {"1 < 2 & 3 > 2", "1 < 2 & 3 > 2"},
        {"</P >", "</p>"},
        {"<script>if (a<b && c) x('<p y>')</script>", "<script>if (a<b && c) x('<p y>')</script>"},
        {"<style>a > b { x: '<i z>' }</style>", "<style>a > b { x: '<i z>' }</style>"},
        // Inside SVG a self-closing tag ends its element, so later shapes stay siblings.
        {"<svg viewBox=\"0 0 2 2\"><line x1=0 /><circle r=\"1\"/></svg><br/>",
         "<svg viewbox=\"0 0 2 2\"><line x1=\"0\"></line><circle r=\"1\"></circle></svg><br>"},
        {"<svg/><p/>", "<svg></svg><p>"},
        {"<math><mi/></math>", "<math><mi></mi></math>"},
    };
    for (auto [in, out] : cases) {
        EXPECT_EQ(normalise_html(in).html, out) << in;
    }
}

// What counts as a script to be hashed: one with `src` has no inline text, a JSON block is data
// and does not run, a module does run, and an empty element adds no entry.
TEST(HtmlNormaliser, CollectsInlineScriptsOnly) {
    auto page = normalise_html(
        "<script src=\"app.js\"></script>"
        "<script>alert(1)\r\n</script>"
        "<script type=\"application/json\">{}</script>"
        "<script type=module>import x from './x.js'</script>"
        "<script></script>");
    // Entries come in page order with CR LF already turned into LF, the same text that the
    // normalised page holds.
    EXPECT_EQ(page.inline_scripts, (std::vector<std::string>{"alert(1)\n", "import x from './x.js'"}));
}

TEST(HashTable, FindsEveryKeyAndNoOther) {
    // A fixed seed, and plain `%` in place of a library distribution, give the same keys on every
    // run and with every standard library.
    std::mt19937 rng(7);
    for (std::size_t n : {0u, 1u, 2u, 3u, 10u, 100u, 2000u}) {
        std::set<std::string> unique;
        // Counts the set and not the rounds, because short random names repeat and the set drops
        // them. Each key is "/", 1 to 12 letters and ".js".
        while (unique.size() < n) {
            std::string k = "/";
            for (std::size_t len = 1 + rng() % 12; len > 0; --len) {
                k += static_cast<char>('a' + rng() % 26);
            }
            unique.insert(k + ".js");
        }
        // The keys are distinct here, which matters because build_hash_table refuses a list with
        // repeats.
        std::vector<std::string> keys(unique.begin(), unique.end());
        auto table = build_hash_table(keys);
        ASSERT_TRUE(table) << n;
        std::vector<webshell::Asset> assets;
        for (const auto& k : keys) {
            assets.push_back({k, "text/javascript", {}, 0, {}});
        }
        // The assets stand in the order of the keys the table was built from. Sorting or filtering
        // one list without the other would break the match between table and assets.
        webshell::AssetProvider provider(assets, table->seeds, table->slots, table->hash_key, {});
        for (const auto& k : keys) {
            const webshell::Asset* found = provider.find(k);
            ASSERT_NE(found, nullptr) << k;
            EXPECT_EQ(found->key, k);
        }
        for (const auto& k : keys) {
            // Near misses: every slot holds some key, so only the comparison keeps these out.
            for (std::string other : {k + "x", k.substr(1), k.substr(0, k.size() - 1), "/" + k}) {
                // For "/ab.js" the near misses are "/ab.jsx", "ab.js", "/ab.j" and "//ab.js". None
                // has the shape of a generated key; the check keeps the test right if that shape
                // is ever changed.
                if (!unique.contains(other)) {
                    EXPECT_EQ(provider.find(other), nullptr) << other;
                }
            }
        }
        // With n = 0 this is the only lookup made, and it shows that an empty table answers with
        // null.
        EXPECT_EQ(provider.find(""), nullptr);
    }
}

TEST(HashTable, RefusesRepeatedKeys) {
    // Equal keys hash alike under any seed, so no seed could give them separate slots. The repeat
    // is not next to its twin, so comparing neighbours in the given order would not find it.
    EXPECT_FALSE(build_hash_table({"/a", "/b", "/a"}));
}

// A one-image icon file holding a 32-bit bitmap of `size` pixels.
std::string ico(int size, const std::vector<std::uint32_t>& bgra_bottom_up, const std::vector<std::uint8_t>& mask) {
    // Appends the low `bytes` bytes of `v`, lowest first: 40 in 4 bytes is 28 00 00 00.
    auto le = [](std::string& s, std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
    };
    std::string img;
    // The bitmap header, 40 bytes in all, a length its first field states. The height is twice the
    // image's because an icon's bitmap counts the colour rows and the mask rows together.
    for (auto [v, n] : std::initializer_list<std::pair<std::uint32_t, int>>{
             {40, 4}, {std::uint32_t(size), 4}, {std::uint32_t(2 * size), 4}, {1, 2}, {32, 2}, {0, 4},
             {0, 4}, {0, 4}, {0, 4}, {0, 4}, {0, 4}}) {
        le(img, v, n);
    }
    // A pixel written as 0xAARRGGBB lands in the file as B, G, R, A: 0x80030201 becomes 01 02 03
    // 80.
    for (auto px : bgra_bottom_up) le(img, px, 4);
    for (auto m : mask) img += static_cast<char>(m);
    std::string out;
    // A 6-byte file header and one 16-byte entry, so the image starts at offset 22. The image is
    // built first because the entry holds its length.
    for (auto [v, n] : std::initializer_list<std::pair<std::uint32_t, int>>{
             {0, 2}, {1, 2}, {1, 2}, {std::uint32_t(size), 1}, {std::uint32_t(size), 1}, {0, 1}, {0, 1},
             {1, 2}, {32, 2}, {std::uint32_t(img.size()), 4}, {22, 4}}) {
        le(out, v, n);
    }
    return out + img;
}

TEST(IconReader, ReadsRowsFromTheTopAsRgba) {
    // 2 by 2; bitmap rows run from the bottom, pixels are B G R A.
    std::vector<std::uint32_t> px{0x80030201, 0x80060504, 0xff0c0b0a, 0x00000000};
    // Mask rows are padded to 4 bytes, so two rows take 8 even though each needs only 2 bits.
    auto image = read_ico(ico(2, px, std::vector<std::uint8_t>(8, 0)), 2);
    ASSERT_TRUE(image) << image.error().full();
    // The third input pixel, 0xff0c0b0a, starts the upper row and so comes out first, as 0c 0b 0a
    // ff.
    EXPECT_EQ(image->pixels, (std::vector<std::uint8_t>{0x0c, 0x0b, 0x0a, 0xff, 0, 0, 0, 0,
                                                         0x03, 0x02, 0x01, 0x80, 0x06, 0x05, 0x04, 0x80}));
}

TEST(IconReader, TakesTransparencyFromTheMaskWhenNoPixelHasAlpha) {
    std::vector<std::uint32_t> px{0x00010101, 0x00020202, 0x00030303, 0x00040404};
    // Mask rows (bottom first), 4 bytes each: bottom-right and top-left set.
    std::vector<std::uint8_t> mask{0x40, 0, 0, 0, 0x80, 0, 0, 0};
    // The highest bit of a mask byte is the leftmost pixel, and a set bit means transparent. 0x40
    // clears the second pixel of the bottom row and 0x80 the first of the top row, giving 0, 255,
    // 255, 0 from the top.
    auto image = read_ico(ico(2, px, mask), 2);
    ASSERT_TRUE(image) << image.error().full();
    std::vector<std::uint8_t> alpha;
    for (std::size_t i = 3; i < image->pixels.size(); i += 4) alpha.push_back(image->pixels[i]);
    EXPECT_EQ(alpha, (std::vector<std::uint8_t>{0, 255, 255, 0}));
}

TEST(IconReader, ScalesTheNearestImageAndRefusesOtherFiles) {
    std::vector<std::uint32_t> px(16 * 16, 0xff112233);
    auto image = read_ico(ico(16, px, std::vector<std::uint8_t>(16 * 4, 0)), 32);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 32);
    EXPECT_EQ(image->pixels.size(), 32u * 32 * 4);
    EXPECT_EQ(image->pixels[0], 0x11);
    // The second input needs its length spelled out: it begins with a zero byte, and a view made
    // from the bare literal would be empty like the first. It is an icon header that announces no
    // images.
    for (std::string_view bad : {std::string_view(""), std::string_view("\0\0\1\0\0\0", 6),
                                 std::string_view("\x89PNG\r\n\x1a\n")}) {
        EXPECT_FALSE(read_ico(bad, 32));
    }
}

// Input files with one fault each: the tool stops with a message naming it.
TEST(ContextTool, RefusesFaultyInputs) {
    // Valid on its own, so in the cases that use it the fault lies in the capability file. The
    // faulty configs list no capabilities, so there the fault lies in the config.
    const std::string good_config = R"({"product_name": "X", "version": "1.0.0", "identifier": "a.b.c",
        "frontend": "web", "capabilities": ["cap.json"], "windows": [{"label": "main"}]})";
    const std::string good_cap = R"({"windows": ["main"], "permissions": ["core:event:default"]})";
    struct Case {
        std::string name, config, capability, message;
    } cases[] = {
        {"unknown config key", R"({"product_name": "X", "version": "1.0.0", "identifier": "a",
            "frontend": "web", "widnows": []})", good_cap, "unknown field `widnows`"},
        {"bad version", R"({"product_name": "X", "version": "1.0", "identifier": "a", "frontend": "web"})",
         good_cap, "is not a semantic version"},
        {"leading zero", R"({"product_name": "X", "version": "1.02.0", "identifier": "a", "frontend": "web"})",
         good_cap, "is not a semantic version"},
        {"bad label", R"({"product_name": "X", "version": "1.0.0", "identifier": "a", "frontend": "web",
            "windows": [{"label": "ma*n"}]})", good_cap, "invalid window label"},
        {"repeated label", R"({"product_name": "X", "version": "1.0.0", "identifier": "a", "frontend": "web",
            "windows": [{"label": "m"}, {"label": "m"}]})", good_cap, "repeated window label"},
        {"window type", R"({"product_name": "X", "version": "1.0.0", "identifier": "a", "frontend": "web",
            "windows": [{"label": "m", "width": "wide"}]})", good_cap, "invalid type"},
        {"no frontend", R"({"product_name": "X", "version": "1.0.0", "identifier": "a", "frontend": "nowhere"})",
         good_cap, "does not exist"},
        {"unknown permission", good_config, R"({"windows": ["main"], "permissions": ["core:window:allow-fly"]})",
         "Unknown permission core:window:allow-fly"},
        {"unknown list", good_config, R"({"windows": ["main"], "permissions": ["fs:default"]})",
         "Unknown permission fs:default"},
        {"remote content", good_config,
         R"({"windows": ["main"], "remote": ["https://x.org"], "permissions": ["core:default"]})",
         "remote addresses are not supported"},
        {"no window", good_config, R"({"permissions": ["core:default"]})", "needs `windows` or `webviews`"},
    };
    for (const auto& c : cases) {
        // A new folder for each case, so no file is left over from the one before.
        orv::testing::TempDir dir;
        dir.write("web/index.html", "<p>x</p>");
        auto config = dir.write("app.json", c.config);
        dir.write("cap.json", c.capability);
        auto built = build_context(config, WEBSHELL_PERMISSIONS_FILE, 32);
        // Must stop the test on failure, since the next line reads the error, which exists only
        // when the build was refused.
        ASSERT_FALSE(built) << c.name;
        EXPECT_NE(built.error().full().find(c.message), std::string::npos) << c.name << ": " << built.error().full();
    }
    // The counterpart to the refusals: the shared good inputs have to be accepted, or a case could
    // be failing for a reason other than its own fault.
    orv::testing::TempDir dir;
    dir.write("web/index.html", "<p>x</p>");
    dir.write("cap.json", good_cap);
    auto built = build_context(dir.write("app.json", good_config), WEBSHELL_PERMISSIONS_FILE, 32);
    ASSERT_TRUE(built) << built.error().full();
    // The capability grants one permission, `core:event:default`, and it expands to four allowed
    // entries. The number follows the permissions file and has to change with it.
    EXPECT_EQ(built->permissions.allowed.size(), 4u);
}

}  // namespace
