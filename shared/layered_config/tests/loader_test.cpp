#include "orvane/layered_config/loader.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "orvane/testing/support.hpp"

namespace orv::layered_config {
namespace {

// A layer that records where it came from, so a merge shows its order.
struct Trail {
    using Layer = std::vector<std::string>;
    static Layer builtin_defaults() { return {"builtin"}; }
    static void merge_layer(Layer& lower, const Layer& upper) { lower.insert(lower.end(), upper.begin(), upper.end()); }
    static Result<Layer> parse_config_layer(std::string_view bytes) {
        if (bytes.starts_with("bad")) return fail("not a layer: " + std::string(bytes));
        return Layer{std::string(bytes)};
    }
};

Utf8Path utf8(const std::filesystem::path& p) { return *platform::to_utf8_path(p); }

struct Fixture : ::testing::Test {
    orv::testing::TempDir dir;
    Runtime rt{1, 1};
    SettingsFiles files{utf8(dir.path() / "machine" / "Default.json"), utf8(dir.path() / "machine" / "Managed.json"),
                        utf8(dir.path() / "user" / "User.json")};

    Result<std::vector<std::string>> load(std::optional<Trail::Layer> extra = std::nullopt) {
        return block_on(rt, load_config_layers<Trail>(rt.blocking(), files, {"env"}, std::move(extra)));
    }
};

TEST_F(Fixture, MergesPresentLayersLowestFirst) {
    struct Case {
        bool with_default, with_user, with_managed, with_extra;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {false, false, false, false, {"builtin", "env"}},
        {true, true, true, true, {"builtin", "default", "user", "env", "extra", "managed"}},
        {true, false, true, false, {"builtin", "default", "env", "managed"}},
        {false, true, false, true, {"builtin", "user", "env", "extra"}},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(dir.path() / "machine");
        std::filesystem::remove_all(dir.path() / "user");
        if (c.with_default) dir.write("machine/Default.json", "default");
        if (c.with_user) dir.write("user/User.json", "user");
        if (c.with_managed) dir.write("machine/Managed.json", "managed");
        auto merged = load(c.with_extra ? std::optional<Trail::Layer>({"extra"}) : std::nullopt);
        ASSERT_TRUE(merged.has_value()) << merged.error().full();
        EXPECT_EQ(*merged, c.expected);
    }
}

TEST_F(Fixture, TheFirstFailingFileEndsTheLoad) {
    // Reading order is default, user, managed, whatever the merge order.
    struct Case {
        std::string default_content, user_content, managed_content;
        std::string failing;  // the file named in the error
    };
    const Case cases[] = {
        {"bad D", "bad U", "bad M", files.default_path.str()},
        {"default", "bad U", "bad M", files.user_path.str()},
        {"", "user", "bad M", files.managed_path.str()},
    };
    for (const auto& c : cases) {
        dir.write("machine/Default.json", c.default_content);
        dir.write("user/User.json", c.user_content);
        dir.write("machine/Managed.json", c.managed_content);
        auto merged = load();
        ASSERT_FALSE(merged.has_value());
        EXPECT_EQ(merged.error().message(), "Unable to read " + c.failing);
        ASSERT_NE(merged.error().cause(), nullptr);
        EXPECT_EQ(merged.error().cause()->message().rfind("not a layer: bad", 0), 0u);
    }
}

TEST_F(Fixture, ReadLayerFile) {
    dir.write("present.json", "here");
    dir.write("empty.json", "");
    std::filesystem::create_directories(dir.path() / "a folder");
    struct Case {
        std::filesystem::path path;
        std::optional<std::string> layer;  // nullopt: absent
        bool fails = false;
    };
    const Case cases[] = {
        {dir.path() / "present.json", "here"},
        {dir.path() / "empty.json", ""},
        {dir.path() / "missing.json", std::nullopt},
        {dir.path() / "no such folder" / "x.json", std::nullopt},
        {dir.path() / "a folder", std::nullopt, true},
    };
    for (const auto& c : cases) {
        auto r = block_on(rt, read_layer_file<Trail>(rt.blocking(), utf8(c.path)));
        if (c.fails) {
            ASSERT_FALSE(r.has_value()) << c.path;
            EXPECT_EQ(r.error().message(), "Unable to read " + utf8(c.path).str());
            ASSERT_NE(r.error().cause(), nullptr);
            EXPECT_NE(r.error().cause()->message().find("(os error "), std::string::npos) << r.error().full();
            continue;
        }
        ASSERT_TRUE(r.has_value()) << r.error().full();
        if (c.layer) {
            ASSERT_TRUE(r->has_value()) << c.path;
            EXPECT_EQ(**r, Trail::Layer{*c.layer});
        } else {
            EXPECT_FALSE(r->has_value()) << c.path;
        }
    }
}

}  // namespace
}  // namespace orv::layered_config
