// Reads into whatever room the string already has: a file that fits it exactly, one
// that outgrows it by a byte or much more, and limits that fall inside or beyond the
// room all give the same bytes as a plain read.

#include "orvane/platform/shared_file.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "orvane/testing/support.hpp"

namespace {

using orv::platform::SharedFile;
using orv::testing::TempDir;

TEST(SharedFileRoom, ReadsTheSameWhateverRoomTheStringHas) {
    TempDir dir;
    std::string content;
    for (int i = 0; content.size() < 200'000; ++i) content += std::to_string(i * 7919) + ",";
    const std::string kept = "kept:";
    const std::size_t unlimited = SIZE_MAX;
    const struct {
        std::size_t file_size;
        std::size_t room;  // spare capacity beyond what the string holds
        std::size_t limit;
    } cases[] = {
        {0, 0, unlimited},           {0, 100, unlimited},         {10, 0, unlimited},
        {10, 10, unlimited},         {10, 9, unlimited},          {10, 11, unlimited},
        {4096, 4096, unlimited},     {4097, 4096, unlimited},     {10'000, 4096, unlimited},
        {65'536, 65'536, unlimited}, {65'537, 65'536, unlimited}, {200'000, 65'536, unlimited},
        {200'000, 200'000, unlimited}, {200'000, 199'999, unlimited}, {200'000, 300'000, unlimited},
        {200'000, 200'000, 100'000}, {200'000, 0, 100'000},       {200'000, 100'000, 100'001},
        {200'000, 100'000, 99'999},  {200'000, 200'000, 200'000}, {200'000, 200'000, 0},
    };
    for (const auto& c : cases) {
        const std::string body = content.substr(0, c.file_size);
        const auto p = dir.write("f.log", body);
        auto f = SharedFile::open_read(p);
        ASSERT_TRUE(f);
        std::string out = kept;
        out.reserve(out.size() + c.room);
        out.shrink_to_fit();
        out.reserve(out.size() + c.room);
        f->read_to_end(out, c.limit);
        const std::string expected = kept + body.substr(0, std::min(c.limit, body.size()));
        EXPECT_EQ(out.size(), expected.size()) << c.file_size << " bytes, room " << c.room << ", limit " << c.limit;
        EXPECT_TRUE(out == expected) << c.file_size << " bytes, room " << c.room << ", limit " << c.limit;
    }
}

}  // namespace
