#include "orvane/platform/shared_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "orvane/testing/blocking_file.hpp"
#include "orvane/testing/support.hpp"

namespace {

using orv::platform::SharedFile;
using orv::testing::TempDir;

void append(const std::filesystem::path& p, std::string_view bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::app);
    ASSERT_TRUE(out.is_open()) << "another writer could not open " << p;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    ASSERT_TRUE(out.good());
}

TEST(SharedFile, MissingFileOrFolderDoesNotOpen) {
    TempDir dir;
    EXPECT_FALSE(SharedFile::open_read(dir.path() / "absent.log"));
    EXPECT_FALSE(SharedFile::open_read(dir.path() / "no-folder" / "absent.log"));
}

TEST(SharedFile, ReadsFromTheChosenOffsetToTheEnd) {
    TempDir dir;
    const auto p = dir.write("a.log", "0123456789");
    const struct {
        std::uint64_t offset;
        std::string expected;
    } cases[] = {{0, "0123456789"}, {3, "3456789"}, {9, "9"}, {10, ""}};
    for (const auto& c : cases) {
        auto f = SharedFile::open_read(p);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->size(), 10u);
        ASSERT_TRUE(f->seek(c.offset));
        std::string out = "kept:";
        f->read_to_end(out, SIZE_MAX);
        EXPECT_EQ(out, "kept:" + c.expected) << "offset " << c.offset;
    }
}

TEST(SharedFile, ReadingStopsAtTheLimit) {
    TempDir dir;
    std::string big;
    for (int i = 0; big.size() < 300000; ++i) big += "line " + std::to_string(i) + "\n";
    const auto p = dir.write("big.log", big);
    for (const std::size_t limit : {std::size_t{0}, std::size_t{1}, std::size_t{65536}, std::size_t{65537},
                                    std::size_t{200000}, big.size(), big.size() + 1}) {
        auto f = SharedFile::open_read(p);
        ASSERT_TRUE(f);
        ASSERT_TRUE(f->seek(5));
        std::string out = "kept:";
        f->read_to_end(out, limit);
        EXPECT_EQ(out, "kept:" + big.substr(5, limit)) << "limit " << limit;
    }
}

TEST(SharedFile, TellsAFileOnADiskFromOtherThings) {
    TempDir dir;
    auto file = SharedFile::open_read(dir.write("a.log", "x"));
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->is_regular());
#ifdef _WIN32
    auto device = SharedFile::open_read(L"NUL");
    ASSERT_TRUE(device);
    EXPECT_FALSE(device->is_regular());
    orv::testing::PipeServer server(L"orvane-shared-file-probe");
    ASSERT_TRUE(server.ok());
    auto pipe = SharedFile::open_read(server.path());
    ASSERT_TRUE(pipe);
    EXPECT_FALSE(pipe->is_regular());
#else
    auto device = SharedFile::open_read("/dev/zero");
    ASSERT_TRUE(device);
    EXPECT_FALSE(device->is_regular());
    // Opening a FIFO does not wait for a writer.
    orv::testing::Fifo fifo(dir.path() / "fifo.log", false);
    auto pipe = SharedFile::open_read(fifo.path());
    ASSERT_TRUE(pipe);
    EXPECT_FALSE(pipe->is_regular());
#endif
}

TEST(SharedFile, LargeFileIsReadWhole) {
    TempDir dir;
    std::string big;
    for (int i = 0; big.size() < 300000; ++i) big += "line " + std::to_string(i) + "\n";
    const auto p = dir.write("big.log", big);
    auto f = SharedFile::open_read(p);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->size(), big.size());
    std::string out;
    f->read_to_end(out, SIZE_MAX);
    EXPECT_EQ(out, big);
}

TEST(SharedFile, WriterGoesOnAppendingAndReadingFindsTheGrowth) {
    TempDir dir;
    const auto p = dir.write("grow.log", "first\n");
    auto f = SharedFile::open_read(p);
    ASSERT_TRUE(f);
    ASSERT_EQ(f->size(), 6u);
    append(p, "second\n");
    EXPECT_EQ(f->size(), 13u);
    std::string out;
    f->read_to_end(out, SIZE_MAX);
    EXPECT_EQ(out, "first\nsecond\n");
}

TEST(SharedFile, OthersMayRenameAndDeleteTheOpenFile) {
    TempDir dir;
    const auto p = dir.write("rotate.log", "old text\n");
    auto f = SharedFile::open_read(p);
    ASSERT_TRUE(f);
    const auto moved = dir.path() / "rotate.log.1";
    std::error_code ec;
    std::filesystem::rename(p, moved, ec);
    EXPECT_FALSE(ec) << "rename: " << ec.message();
    std::filesystem::remove(moved, ec);
    EXPECT_FALSE(ec) << "delete: " << ec.message();
    std::string out;
    f->read_to_end(out, SIZE_MAX);
    EXPECT_EQ(out, "old text\n");
}

TEST(SharedFile, MovedHandleKeepsTheFile) {
    TempDir dir;
    const auto p = dir.write("m.log", "abc");
    auto f = SharedFile::open_read(p);
    ASSERT_TRUE(f);
    SharedFile g = std::move(*f);
    std::string out;
    g.read_to_end(out, SIZE_MAX);
    EXPECT_EQ(out, "abc");
}

}  // namespace
