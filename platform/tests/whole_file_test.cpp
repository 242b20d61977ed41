#include "orvane/platform/whole_file.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "orvane/testing/blocking_file.hpp"
#include "orvane/testing/support.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#endif

namespace orv::platform {
namespace {

using namespace std::chrono_literals;
using orv::testing::TempDir;

using ReadResult = std::expected<std::string, FileReadError>;

ReadResult read(const std::filesystem::path& p) { return read_whole_file(p); }

TEST(WholeFile, ReadsFilesAndTellsMissingFromOtherFailures) {
    TempDir dir;
    std::string big;
    while (big.size() < 200'000) big += "0123456789abcdef";
    dir.write("big.json", big);
    dir.write("empty.json", "");
    std::filesystem::create_directories(dir.path() / "folder.json");
    struct Case {
        std::filesystem::path path;
        std::optional<std::string> content;  // nullopt: fails
        bool not_found = false;
    };
    const Case cases[] = {
        {dir.path() / "big.json", big},
        {dir.path() / "empty.json", ""},
        {dir.path() / "missing.json", std::nullopt, true},
        {dir.path() / "no folder" / "x.json", std::nullopt, true},
        {dir.path() / "folder.json", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        auto r = read(c.path);
        if (c.content) {
            ASSERT_TRUE(r) << r.error().message;
            EXPECT_EQ(*r, *c.content);
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().not_found, c.not_found) << r.error().message;
            EXPECT_NE(r.error().message.find(" (os error "), std::string::npos) << r.error().message;
        }
    }
}

#ifndef _WIN32

// A FIFO in a file's place could block the read for ever: opening it waits for a
// writer, and reading it for the writer's bytes.
TEST(WholeFile, AFifoFailsAtOnceWithTheWouldBlockError) {
    const std::string would_block =
        std::string(std::strerror(EWOULDBLOCK)) + " (os error " + std::to_string(EWOULDBLOCK) + ")";
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "a writer holds it open" : "no writer");
        TempDir dir;
        orv::testing::Fifo fifo(dir.path() / "Settings.json", held);
        auto r = orv::testing::returns_within(5s, [&] { return read(fifo.path()); }, [&] { fifo.finish("{}"); });
        ASSERT_TRUE(r) << "the read waited for the FIFO";
        ASSERT_FALSE(*r) << "read " << **r;
        EXPECT_FALSE(r->error().not_found);
        EXPECT_EQ(r->error().message, would_block);
    }
}

// A device is refused too, even one that would read as empty.
TEST(WholeFile, ADeviceIsNotRead) {
    TempDir dir;
    std::filesystem::create_symlink("/dev/null", dir.path() / "Settings.json");
    auto r = read(dir.path() / "Settings.json");
    ASSERT_FALSE(r) << r->size() << " bytes";
    EXPECT_FALSE(r.error().not_found);
    EXPECT_EQ(r.error().message,
              std::string(std::strerror(EWOULDBLOCK)) + " (os error " + std::to_string(EWOULDBLOCK) + ")");
}

#else

// The same on Windows: a pipe in a file's place, its server holding it open and
// writing nothing, could make the read wait for ever.
TEST(WholeFile, APipeFailsAtOnce) {
    orv::testing::PipeServer server(L"orvane-whole-file-probe");
    ASSERT_TRUE(server.ok()) << GetLastError();
    auto r = orv::testing::returns_within(5s, [&] { return read(server.path()); }, [&] { server.finish("{}"); });
    ASSERT_TRUE(r) << "the read waited for the pipe";
    ASSERT_FALSE(*r) << "read " << **r;
    EXPECT_FALSE(r->error().not_found);
    EXPECT_TRUE(r->error().message.ends_with(" (os error 50)")) << r->error().message;
    EXPECT_GT(r->error().message.size(), std::string_view(" (os error 50)").size());
}

#endif

}  // namespace
}  // namespace orv::platform
