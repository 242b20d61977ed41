#include "csp.hpp"

#include <array>
#include <random>
#include <vector>

namespace webshell {

namespace {

struct Directive {
    std::string name;
    std::vector<std::string> sources;
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::vector<std::string> split_words(std::string_view text) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_space(text[i])) ++i;
        std::size_t start = i;
        while (i < text.size() && !is_space(text[i])) ++i;
        if (i > start) out.emplace_back(text.substr(start, i - start));
    }
    return out;
}

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::vector<Directive> parse(std::string_view policy) {
    std::vector<Directive> out;
    std::size_t start = 0;
    while (start <= policy.size()) {
        std::size_t end = policy.find(';', start);
        if (end == std::string_view::npos) end = policy.size();
        auto words = split_words(policy.substr(start, end - start));
        if (!words.empty()) {
            Directive d{lower(words.front()), {words.begin() + 1, words.end()}};
            out.push_back(std::move(d));
        }
        start = end + 1;
    }
    return out;
}

Directive* find(std::vector<Directive>& ds, std::string_view name) {
    for (auto& d : ds)
        if (d.name == name) return &d;
    return nullptr;
}

bool allows_unsafe_inline(const Directive& d) {
    for (const auto& s : d.sources)
        if (lower(s) == "'unsafe-inline'") return true;
    return false;
}

// The directive `name`, made from default-src when the policy lacks it.
Directive& directive(std::vector<Directive>& ds, std::string_view name) {
    if (Directive* d = find(ds, name)) return *d;
    Directive made{std::string(name), {}};
    if (Directive* fallback = find(ds, "default-src"))
        made.sources = fallback->sources;
    else
        made.sources = {"'self'"};
    ds.push_back(std::move(made));
    return ds.back();
}

void add_source(Directive& d, std::string source) {
    // 'none' cannot be combined with other sources.
    std::erase_if(d.sources, [](const std::string& s) { return lower(s) == "'none'"; });
    for (const auto& s : d.sources)
        if (s == source) return;
    d.sources.push_back(std::move(source));
}

}  // namespace

std::string extend_policy(std::string_view policy, const PolicyAdditions& add) {
    auto ds = parse(policy);
    if (ds.empty()) return {};

    Directive& script = directive(ds, "script-src");
    if (!allows_unsafe_inline(script)) {
        if (!add.script_nonce.empty()) add_source(script, "'nonce-" + std::string(add.script_nonce) + "'");
        for (auto h : add.script_hashes) add_source(script, std::string(h));
    }
    Directive& style = directive(ds, "style-src");
    if (!allows_unsafe_inline(style) && !add.style_nonce.empty())
        add_source(style, "'nonce-" + std::string(add.style_nonce) + "'");

    std::string out;
    for (const auto& d : ds) {
        if (!out.empty()) out += "; ";
        out += d.name;
        for (const auto& s : d.sources) {
            out += ' ';
            out += s;
        }
    }
    return out;
}

std::string make_nonce() {
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::random_device rd;
    std::array<unsigned char, 18> bytes{};  // 18 bytes: base64 without padding
    for (auto& b : bytes) b = static_cast<unsigned char>(rd());
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    return out;
}

}  // namespace webshell
