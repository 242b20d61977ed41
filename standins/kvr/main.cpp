// The stand-in kvr tool: start, stop, login, logout, config autostart and beta config set
// act on files in its state folder and on the stand-in daemons. A hooks file in the same
// folder lets tests make any command fail, print chosen bytes or take its time.

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>

#include "kvr.hpp"
#include "orvane/base/datetime.hpp"
#include "orvane/base/json.hpp"
#include "orvane/base/text.hpp"
#include "orvane/desktop/paths.hpp"
#include "orvane/platform/environment.hpp"
#include "orvane/platform/process.hpp"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>
#endif

namespace orv::kvr {

namespace fs = std::filesystem;

Result<fs::path> state_dir() {
    const auto env = platform::environment_snapshot();
    if (auto dir = platform::env_text(env, "ORVANE_STANDIN_DIR"); dir && !dir->empty())
        return platform::Utf8Path::from_utf8(*dir)->native();
    auto base = desktop::user_base_dir();
    if (!base) return std::unexpected(base.error());
    return *base / "Standin";
}

std::optional<std::string> read_whole(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

Result<void> write_whole(const fs::path& p, std::string_view bytes) {
    std::error_code ec;
    fs::create_directories(p.parent_path(), ec);
    // Write beside, then rename, so that a reader never sees half a file.
    const fs::path tmp = p.string() + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush()) return fail("Unable to write " + platform::lossy_path_text(p));
    }
    fs::rename(tmp, p, ec);
    if (ec) return fail("Unable to write " + platform::lossy_path_text(p), Error(ec.message()));
    return {};
}

namespace {

std::string words_text(const std::vector<std::string>& words) {
    std::string s;
    for (const auto& w : words) {
        if (!s.empty()) s += ' ';
        s += w;
    }
    return s;
}

// ---- test hooks ----

struct Hook {
    std::optional<int> exit_code;
    std::string out, err;
    unsigned repeat = 1;
    unsigned delay_ms = 0;
    std::optional<std::string> print_env;
    bool read_stdin = false;
    bool print_exe = false;
};

Result<std::string> hex_bytes(std::string_view hex) {
    std::string bytes;
    int high = -1;
    for (const char c : hex) {
        if (c == ' ') continue;
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else return fail("bad hex digit in hooks file");
        if (high < 0) {
            high = v;
        } else {
            bytes += static_cast<char>(high * 16 + v);
            high = -1;
        }
    }
    if (high >= 0) return fail("odd number of hex digits in hooks file");
    return bytes;
}

Result<Hook> read_hook(const json::Value& v) {
    Hook h;
    std::optional<std::string> out_hex, err_hex;
    auto r = json::read_record(
        v, "Hook",
        {{"exit"}, {"stdout"}, {"stderr"}, {"stdout_hex"}, {"stderr_hex"}, {"repeat"}, {"delay_ms"}, {"print_env"},
         {"read_stdin"}, {"print_exe"}},
        [&](std::size_t i, const json::Value& f) -> Result<void> {
            Result<std::string> s = std::string();
            switch (i) {
            case 0: {
                auto n = json::read_i64(f);
                if (!n) return std::unexpected(n.error());
                h.exit_code = static_cast<int>(*n);
                return {};
            }
            case 8:
            case 9: {
                auto b = json::read_bool(f);
                if (!b) return std::unexpected(b.error());
                (i == 8 ? h.read_stdin : h.print_exe) = *b;
                return {};
            }
            case 5:
            case 6: {
                auto n = json::read_u32(f);
                if (!n) return std::unexpected(n.error());
                (i == 5 ? h.repeat : h.delay_ms) = *n;
                return {};
            }
            default:
                s = json::read_string(f);
                if (!s) return std::unexpected(s.error());
            }
            if (i == 1) h.out = *s;
            if (i == 2) h.err = *s;
            if (i == 3) out_hex = *s;
            if (i == 4) err_hex = *s;
            if (i == 7) h.print_env = *s;
            return {};
        });
    if (!r) return std::unexpected(r.error());
    for (auto [hex, target] : {std::pair{&out_hex, &h.out}, std::pair{&err_hex, &h.err}}) {
        if (!*hex) continue;
        auto b = hex_bytes(**hex);
        if (!b) return std::unexpected(b.error());
        *target += *b;
    }
    return h;
}

// The hook whose key (words joined by blanks) is the longest word-wise prefix of the
// command line; "*" matches every command line.
Result<std::optional<Hook>> find_hook(const fs::path& state, const std::vector<std::string>& words) {
    const auto bytes = read_whole(state / "kvr-hooks.json");
    if (!bytes) return std::optional<Hook>{};
    auto doc = json::parse(*bytes);
    if (!doc) return std::unexpected(doc.error().context("Unable to read the hooks file"));
    if (doc->type != json::Type::object) return fail("The hooks file is not a JSON object");
    const json::Value* best = nullptr;
    long best_len = -1;  // "*" counts as a prefix of no words
    for (const auto& m : doc->members) {
        if (m.key == "*") {
            if (best_len < 0) best = &m.value, best_len = 0;
            continue;
        }
        std::vector<std::string> key;
        for (std::size_t start = 0;;) {
            const auto blank = m.key.find(' ', start);
            key.push_back(m.key.substr(start, blank - start));
            if (blank == std::string::npos) break;
            start = blank + 1;
        }
        if (key.size() > words.size() || static_cast<long>(key.size()) <= best_len) continue;
        if (std::equal(key.begin(), key.end(), words.begin())) best = &m.value, best_len = static_cast<long>(key.size());
    }
    if (!best) return std::optional<Hook>{};
    auto h = read_hook(*best);
    if (!h) return std::unexpected(h.error().context("Unable to read the hooks file"));
    return std::optional<Hook>(std::move(*h));
}

void record_call(const fs::path& state, const std::vector<std::string>& words) {
    std::string line;
    json::Writer w(line);
    w.begin_array();
    for (const auto& word : words) w.string(text::lossy_utf8(word));
    w.end_array();
    line += '\n';
    std::error_code ec;
    fs::create_directories(state, ec);
    // One write in append mode, so that runs side by side do not mix their lines.
    std::ofstream log(state / "kvr-calls.jsonl", std::ios::binary | std::ios::app);
    log.write(line.data(), static_cast<std::streamsize>(line.size()));
}

// ---- login and logout ----

std::string credential_json(std::optional<DateTime> expires, const std::string& tenancy_json) {
    std::string s;
    json::Writer w(s);
    w.begin_object().key("token_expires_at");
    w.optional(expires, [](json::Writer& w, DateTime t) { w.string(format_date_time(t)); });
    w.key("existing_tenancy").raw(tenancy_json).end_object();
    return s + "\n";
}

// The tenancy of the stored credential, else the stand-in's own.
std::string tenancy_json(const fs::path& state) {
    if (auto bytes = read_whole(state / "credential.json")) {
        if (auto doc = json::parse(*bytes); doc && doc->type == json::Type::object) {
            if (const auto* t = doc->find("existing_tenancy"); t && t->type == json::Type::object) return json::write(*t);
        }
    }
    return R"({"tenant":"standin-tenant","stack_domain":"standin.orvane.example"})";
}

Outcome login(const fs::path& state) {
    const auto expires = add_minutes(now_utc(), 8 * 60);
    if (auto w = write_whole(state / "credential.json", credential_json(expires, tenancy_json(state))); !w)
        return failure(1, w.error().full() + "\n");
    return success("Logged in.\n");
}

Outcome logout(const fs::path& state) {
    if (auto w = write_whole(state / "credential.json", credential_json(std::nullopt, tenancy_json(state))); !w)
        return failure(1, w.error().full() + "\n");
    return success("Logged out.\n");
}

// ---- config autostart ----

Outcome autostart(const fs::path& state, std::string_view action) {
    const fs::path file = state / "autostart";
    if (action == "enable" || action == "disable") {
        if (auto w = write_whole(file, action == "enable" ? "enabled" : "disabled"); !w)
            return failure(1, w.error().full() + "\n");
    } else if (action != "status") {
        return failure(2, "error: unrecognized subcommand '" + std::string(action) + "'\n");
    }
    const auto stored = read_whole(file);
    const std::string current(stored ? text::trim_white_space(text::lossy_utf8(*stored)) : "disabled");
    return success("Auto-start: " + current + "\n");
}

// ---- beta config set ----

json::Value string_value(std::string s) {
    json::Value v;
    v.type = json::Type::string;
    v.text = std::move(s);
    return v;
}

// Sets `key` of an object, dropping every earlier member of that name.
void set_member(json::Value& object, std::string_view key, json::Value value) {
    std::erase_if(object.members, [&](const json::Member& m) { return m.key == key; });
    object.members.push_back(json::Member{std::string(key), {}, std::move(value)});
}

// The sub-object `key`, made when absent or null; nullptr when something else is there.
json::Value* sub_object(json::Value& object, std::string_view key) {
    for (auto it = object.members.rbegin(); it != object.members.rend(); ++it) {
        if (it->key != key) continue;
        if (it->value.type == json::Type::object) return &it->value;
        if (it->value.type != json::Type::null) return nullptr;
        break;
    }
    json::Value fresh;
    fresh.type = json::Type::object;
    set_member(object, key, fresh);
    return &object.members.back().value;
}

bool port_text(std::string_view s) {
    if (s.empty() || s.size() > 5) return false;
    for (const char c : s)
        if (c < '0' || c > '9') return false;
    return std::stoul(std::string(s)) <= 65535;
}

Outcome config_set(const std::vector<std::string>& flags) {
    static const std::map<std::string, std::string, std::less<>> known = {
        {"--tenant-login-client-id", "<ID>"}, {"--stack-domain", "<DOMAIN>"},
        {"--proxy-http-port", "<PORT>"}, {"--log-level", "<LEVEL>"}};
    std::map<std::string, std::string> values;
    for (std::size_t i = 0; i < flags.size(); i += 2) {
        const auto it = known.find(flags[i]);
        if (it == known.end()) return failure(2, "error: unexpected argument '" + flags[i] + "' found\n");
        if (i + 1 >= flags.size())
            return failure(2, "error: a value is required for '" + flags[i] + " " + it->second + "' but none was supplied\n");
        if (flags[i] == "--proxy-http-port" && !port_text(flags[i + 1]))
            return failure(2, "error: invalid value '" + flags[i + 1] + "' for '--proxy-http-port <PORT>'\n");
        values[flags[i]] = flags[i + 1];
    }
    auto dir = desktop::user_config_dir();
    if (!dir) return failure(1, dir.error().full() + "\n");
    const fs::path file = dir->native() / "Settings.json";
    const std::string shown = platform::lossy_path_text(file);

    json::Value root;
    root.type = json::Type::object;
    if (auto bytes = read_whole(file)) {
        auto doc = json::parse(*bytes);
        if (!doc) return failure(1, "Unable to read " + shown + ": " + doc.error().full() + "\n");
        if (doc->type != json::Type::object) return failure(1, "Unable to update " + shown + ": not a JSON object\n");
        root = std::move(*doc);
    }
    const std::string unexpected = "Unable to update " + shown + ": unexpected value in the file\n";
    // One sub-object at a time: making one may move the other.
    for (const auto& [flag, key] : {std::pair{"--tenant-login-client-id", "login_client_id"},
                                    std::pair{"--stack-domain", "stack_domain"}}) {
        const auto v = values.find(flag);
        if (v == values.end()) continue;
        json::Value* tenant = sub_object(root, "tenant");
        if (!tenant) return failure(1, unexpected);
        set_member(*tenant, key, string_value(v->second));
    }
    if (auto v = values.find("--proxy-http-port"); v != values.end()) {
        json::Value* proxy = sub_object(root, "proxy");
        if (!proxy) return failure(1, unexpected);
        json::Value n;
        n.type = json::Type::number;
        n.text = std::to_string(std::stoul(v->second));
        set_member(*proxy, "http_port", std::move(n));
    }
    if (auto v = values.find("--log-level"); v != values.end()) set_member(root, "log_level", string_value(v->second));
    if (auto w = write_whole(file, json::write(root) + "\n"); !w) return failure(1, w.error().full() + "\n");
    return success("Settings saved to " + shown + "\n");
}

Outcome run_command(const fs::path& state, const std::vector<std::string>& words) {
    const std::size_t n = words.size();
    if (n == 1 && words[0] == "start") return start_daemons(state);
    if (n == 1 && words[0] == "stop") return stop_daemons(state);
    if (n == 1 && words[0] == "login") return login(state);
    if (n == 1 && words[0] == "logout") return logout(state);
    if (n == 3 && words[0] == "config" && words[1] == "autostart") return autostart(state, words[2]);
    if (n >= 3 && words[0] == "beta" && words[1] == "config" && words[2] == "set")
        return config_set({words.begin() + 3, words.end()});
    return failure(2, "error: unrecognized command line '" + words_text(words) + "'\n");
}

std::vector<std::string> command_words(int argc, char** argv) {
    std::vector<std::string> words;
#ifdef _WIN32
    (void)argc;
    (void)argv;
    // The wide command line, so that no word passes through the ANSI code page.
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 1; wide && i < count; ++i)
        words.push_back(text::utf16_to_utf8_lossy(
            {reinterpret_cast<const char16_t*>(wide[i]), std::char_traits<wchar_t>::length(wide[i])}));
    if (wide) LocalFree(wide);
#else
    for (int i = 1; i < argc; ++i) words.emplace_back(argv[i]);
#endif
    return words;
}

void write_out(std::FILE* f, std::string_view bytes, unsigned times = 1) {
    for (unsigned i = 0; i < times; ++i) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fflush(f);
}

}  // namespace

int run(int argc, char** argv) {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    // The daemons that `start` leaves running must not hold our caller's pipes open.
    for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE})
        SetHandleInformation(GetStdHandle(which), HANDLE_FLAG_INHERIT, 0);
#endif
    const auto words = command_words(argc, argv);
    const auto state = state_dir();
    if (!state) {
        write_out(stderr, "Error: " + state.error().full() + "\n");
        return 1;
    }
    record_call(*state, words);
    auto hook = find_hook(*state, words);
    if (!hook) {
        write_out(stderr, "Error: " + hook.error().full() + "\n");
        return 70;
    }
    if (*hook) {
        const Hook& h = **hook;
        sleep_ms(h.delay_ms);
        if (h.print_env) {
            const auto env = platform::environment_snapshot();
            const auto value = platform::env_text(env, *h.print_env);
            write_out(stdout, value ? *h.print_env + "=" + *value + "\n" : *h.print_env + " is not set\n");
        }
        if (h.read_stdin) {
            std::size_t total = 0;
            char buf[4096];
            for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, stdin)) > 0;) total += n;
            write_out(stdout, "stdin: " + std::to_string(total) + " bytes\n");
        }
        if (h.print_exe) {
            const auto self = platform::current_exe();
            write_out(stdout, "exe: " + (self ? platform::lossy_path_text(*self) : std::string("unknown")) + "\n");
        }
        write_out(stdout, h.out, h.repeat);
        write_out(stderr, h.err, h.repeat);
        if (h.exit_code) return *h.exit_code;
    }
    const Outcome o = run_command(*state, words);
    write_out(stdout, o.out);
    write_out(stderr, o.err);
    return o.exit_code;
}

}  // namespace orv::kvr

int main(int argc, char** argv) { return orv::kvr::run(argc, argv); }
