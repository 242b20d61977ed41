// The parts of the host services that are the same on every system.

#include "orvane/platform/host.hpp"

#include <asio.hpp>

#include <charconv>
#include <vector>

#include "orvane/base/text.hpp"

namespace orv::platform {

std::string host_name_from_utf16(std::u16string_view reported) {
    return text::utf16_to_utf8_lossy(reported.substr(0, reported.find(u'\0')));
}

std::string host_name_from_bytes(std::string_view reported) {
    return text::lossy_utf8(reported.substr(0, reported.find('\0')));
}

namespace {

using asio::ip::udp;

// A numeric "address:port" (an IPv6 address in brackets) as socket addresses. Numeric
// text needs no name lookup; anything else gives no address at all.
std::vector<udp::endpoint> socket_addresses(std::string_view text) {
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return {};
    std::string_view host = text.substr(0, colon);
    const std::string_view port_text = text.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    unsigned short port = 0;
    const auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    if (ec != std::errc() || end != port_text.data() + port_text.size() || port_text.empty()) return {};
    std::error_code bad;
    const auto address = asio::ip::make_address(std::string(host), bad);
    if (bad) return {};
    return {udp::endpoint(address, port)};
}

// Sockets here are used synchronously only; the context is never run.
asio::io_context& probe_context() {
    static asio::io_context context;
    return context;
}

}  // namespace

std::optional<std::string> probe_local_address(std::string_view bind_to, std::string_view connect_to) {
    udp::socket socket(probe_context());
    bool bound = false;
    for (const auto& local : socket_addresses(bind_to)) {
        std::error_code ec;
        socket.open(local.protocol(), ec);
        if (!ec) socket.bind(local, ec);
        if (!ec) {
            bound = true;
            break;
        }
        socket.close(ec);
    }
    if (!bound) return std::nullopt;

    bool connected = false;
    for (const auto& remote : socket_addresses(connect_to)) {
        std::error_code ec;
        socket.connect(remote, ec);
        if (!ec) {
            connected = true;
            break;
        }
    }
    if (!connected) return std::nullopt;

    std::error_code ec;
    const auto local = socket.local_endpoint(ec);
    if (ec) return std::nullopt;
    return local.address().to_string();
}

std::optional<std::string> local_ip_address() {
    return probe_local_address("0.0.0.0:0", "192.0.2.1:80");
}

}  // namespace orv::platform
