#include "orvane/platform/host.hpp"

#include <gtest/gtest.h>

#include <asio.hpp>

#include <optional>
#include <string>

#include "orvane/testing/support.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace orv::platform {
namespace {

TEST(HostName, ReportedTextEndsAtTheFirstZeroAndIsMadeValid) {
    struct Case {
        const char* what;
        std::u16string utf16;
        std::string bytes;
        std::string expected;
    };
    const Case cases[] = {
        {"plain", u"vm", "vm", "vm"},
        {"zeros after the name", std::u16string(u"host\0\0\0", 7), std::string("host\0\0\0", 7), "host"},
        {"text after a zero", std::u16string(u"ab\0cd", 5), std::string("ab\0cd", 5), "ab"},
        {"empty", u"", "", ""},
        {"unpaired surrogate / invalid byte", std::u16string(u"a") + char16_t(0xD800) + u"b", "a\xff" "b",
         "a\xEF\xBF\xBD" "b"},
        {"lone low surrogate at the end / truncated sequence", std::u16string(u"pc") + char16_t(0xDC00),
         "pc\xE2\x82", "pc\xEF\xBF\xBD"},
        {"non-ASCII", u"r\u00e9seau-\U0001F600", "r\xC3\xA9seau-\xF0\x9F\x98\x80", "r\xC3\xA9seau-\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(host_name_from_utf16(c.utf16), c.expected) << c.what;
        EXPECT_EQ(host_name_from_bytes(c.bytes), c.expected) << c.what;
    }
}

TEST(HostName, IsWhatTheSystemReportsElsewhere) {
    auto name = host_name();
    ASSERT_TRUE(name.has_value()) << name.error().full();
    ASSERT_FALSE(name->empty());
#ifdef _WIN32
    // The NetBIOS name is the first label of the DNS host name, upper-cased and cut at 15.
    wchar_t netbios[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    ASSERT_TRUE(GetComputerNameW(netbios, &size));
    std::string first = name->substr(0, name->find('.')).substr(0, 15);
    std::string expected;
    for (DWORD i = 0; i < size; ++i) expected += static_cast<char>(netbios[i]);
    for (auto& ch : first) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(first, expected);
#else
    std::string kernel = orv::testing::read_file("/proc/sys/kernel/hostname");
    while (!kernel.empty() && kernel.back() == '\n') kernel.pop_back();
    EXPECT_EQ(*name, kernel);
#endif
}

TEST(LocalAddress, ProbeFindsTheAddressOfTheRouteOrNothing) {
    struct Case {
        const char* bind_to;
        const char* connect_to;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"0.0.0.0:0", "127.0.0.1:80", "127.0.0.1"},
        {"127.0.0.1:0", "127.0.0.1:9", "127.0.0.1"},
#ifndef _WIN32
        // Not an address of this computer: the bind is refused (Wine binds it anyway).
        {"192.0.2.254:0", "127.0.0.1:80", std::nullopt},
#endif
        // Names would need a lookup; only numeric text gives addresses.
        {"localhost:0", "127.0.0.1:80", std::nullopt},
        {"0.0.0.0:0", "localhost:80", std::nullopt},
        {"0.0.0.0", "127.0.0.1:80", std::nullopt},
        {"0.0.0.0:0", "127.0.0.1:99999", std::nullopt},
        {"0.0.0.0:0", "", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(probe_local_address(c.bind_to, c.connect_to), c.expected) << c.bind_to << " -> " << c.connect_to;
    }
}

TEST(LocalAddress, DefaultProbeGivesAnAddressOfThisComputer) {
    const auto address = local_ip_address();
    if (!address) GTEST_SKIP() << "this computer has no IPv4 route";
    std::error_code ec;
    const auto parsed = asio::ip::make_address_v4(*address, ec);
    ASSERT_FALSE(ec) << *address;
    EXPECT_FALSE(parsed.is_unspecified());
    // Only a local address can be bound.
    asio::io_context io;
    asio::ip::udp::socket s(io, asio::ip::udp::v4());
    s.bind(asio::ip::udp::endpoint(parsed, 0), ec);
    EXPECT_FALSE(ec) << *address << ": " << ec.message();
}

TEST(LocalAddress, ProbeSendsNothing) {
    asio::io_context io;
    asio::ip::udp::socket receiver(io, asio::ip::udp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
    const auto port = receiver.local_endpoint().port();
    ASSERT_EQ(probe_local_address("0.0.0.0:0", "127.0.0.1:" + std::to_string(port)), "127.0.0.1");

    // A datagram sent on purpose arrives, so the receiver would have seen the probe's.
    asio::ip::udp::socket sender(io, asio::ip::udp::v4());
    receiver.non_blocking(true);
    char byte = 0;
    std::error_code ec;
    receiver.receive(asio::buffer(&byte, 1), 0, ec);
    EXPECT_EQ(ec, asio::error::would_block) << "the probe sent a datagram";
    sender.send_to(asio::buffer("x", 1), receiver.local_endpoint());
    receiver.non_blocking(false);
    EXPECT_EQ(receiver.receive(asio::buffer(&byte, 1)), 1u);
}

#ifndef _WIN32
TEST(LocalAddress, NoNetworkGivesNoAddress) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A network namespace of its own holds only a loopback device that is down.
        char verdict = 'u';
        if (unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0) verdict = local_ip_address() ? 'a' : 'n';
        (void)!write(out[1], &verdict, 1);
        _exit(0);
    }
    close(out[1]);
    char verdict = 0;
    ASSERT_EQ(read(out[0], &verdict, 1), 1);
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (verdict == 'u') GTEST_SKIP() << "no user namespaces here";
    EXPECT_EQ(verdict, 'n');
}
#endif

}  // namespace
}  // namespace orv::platform
