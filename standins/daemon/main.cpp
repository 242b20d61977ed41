// standin_daemon: the credential daemon or the proxy daemon, as far as the desktop
// application can tell. It serves the daemon's per-user pipe, answers the status
// requests from files in its state folder, appends to the daemon's log file, and can
// be told to misbehave in the ways a real daemon might (see standins/README.md).

#include <asio.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#else
#include <unistd.h>
#endif

#include "orvane/base/datetime.hpp"
#include "orvane/base/json.hpp"
#include "orvane/base/text.hpp"
#include "orvane/desktop/credential_daemon.hpp"
#include "orvane/desktop/ipc.hpp"
#include "orvane/desktop/paths.hpp"
#include "orvane/desktop/pipes.hpp"
#include "orvane/desktop/proxy_daemon.hpp"
#include "orvane/platform/environment.hpp"
#include "orvane/platform/pipe.hpp"

namespace fs = std::filesystem;
using namespace orv;
using namespace orv::desktop;

namespace {

// Command-line options settle the folders, the pipe name and the misbehaviour; main then creates
// the pipe, writes the pid file and runs one single-threaded event loop until a signal or a
// shutdown request stops it. Each connection brings a request line, which Daemon::handle reads and
// answers with either the canned reply or the text from answer, adding the chosen padding and line
// end. State files are read anew for the requests that need them, so editing one changes the next
// answer. The pipe has to exist before the pid file, because other programs take the pid file as
// the sign that the daemon is up.
constexpr std::string_view usage =
    "usage: standin_daemon --daemon credentiald|proxyd [--state DIR] [--pipe NAME] [--logs DIR]\n"
    "       [--busy | --busy-ms N] [--delay-ms N] [--no-reply | --close-without-reply]\n"
    "       [--reply JSON | --reply-hex HEX] [--wrong-variant] [--ending lf|crlf|none] [--pad N]\n"
    "       [--then TEXT]\n";

enum class Ending { lf, crlf, none };

// Filled once by parse_options and not changed afterwards. Several switches can be set together;
// the order of the checks in Daemon::handle and main decides which one wins.
struct Options {
    std::string daemon;  // "credentiald" or "proxyd"
    // Unset folders fall back in main: the state folder to the environment and then the home
    // folder, the logs folder to the desktop paths.
    std::optional<fs::path> state, logs;
    std::optional<std::string> pipe;
    bool busy = false;                 // never accepts a client
    std::optional<long> busy_ms;       // busy this long after start, then serves
    long delay_ms = 0;                 // waits before answering
    bool no_reply = false;             // reads the request, never answers
    bool close_without_reply = false;  // reads the request and hangs up
    std::optional<std::string> reply;  // these bytes instead of the real answer
    // Sends a well-formed response of the wrong kind. For credentiald this touches the credential
    // status request alone; for proxyd it touches every request that gets an answer.
    bool wrong_variant = false;
    Ending ending = Ending::lf;
    std::size_t pad = 0;               // spaces between the answer and its line end
    std::optional<std::string> then;   // a second line after the answer
};

// Text that cannot be converted gives an empty path rather than an error.
fs::path utf8_path(const std::string& s) {
    auto p = platform::Utf8Path::from_utf8(s);
    return p ? p->native() : fs::path();
}
std::string shown(const fs::path& p) { return platform::lossy_path_text(p); }

// Turns pairs of hex digits into bytes, so a reply can hold bytes that are awkward to pass on a
// command line. "4f" gives 4 * 16 + 15 = 79, the letter O. An odd length or any other character
// gives nullopt, while empty input gives an empty string, which still counts as a reply.
std::optional<std::string> from_hex(std::string_view hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        unsigned v = 0;
        for (char c : hex.substr(i, 2)) {
            v <<= 4;
            if (c >= '0' && c <= '9') v |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f') v |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') v |= static_cast<unsigned>(c - 'A' + 10);
            else return std::nullopt;
        }
        out += static_cast<char>(v);
    }
    return out;
}

std::optional<long> to_number(std::string_view s) {
    // Nine digits at most keeps the result at or below 999,999,999, which fits even where long has
    // 32 bits, so the loop needs no overflow check. Signs and spaces are refused below, so a
    // result is never negative.
    if (s.empty() || s.size() > 9) return std::nullopt;
    long v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

// Reads the arguments from left to right and stops at the first error. An option given twice keeps
// its last value.
Result<Options> parse_options(const std::vector<std::string>& args) {
    Options o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Moves i on to the value, so the loop does not read that value as an option. It takes the
        // next argument whatever it looks like, even one that starts with dashes. The reference a
        // still names the option, which the error texts rely on.
        auto value = [&]() -> Result<std::string> {
            if (i + 1 >= args.size()) return fail("option " + a + " needs a value");
            return args[++i];
        };
        auto number = [&]() -> Result<long> {
            auto v = value();
            if (!v) return std::unexpected(v.error());
            auto n = to_number(*v);
            if (!n) return fail("option " + a + " needs a number, not \"" + *v + "\"");
            return *n;
        };
// Returns from parse_options on an error and otherwise stores the value. The do/while wrapper
// makes each use a single statement, so that it can stand unbraced between if and else.
#define ORV_TAKE(expr, target)                                \
    do {                                                      \
        auto r_ = (expr);                                     \
        if (!r_) return std::unexpected(r_.error());          \
        target = *r_;                                         \
    } while (0)
        std::string path;
        if (a == "--daemon") ORV_TAKE(value(), o.daemon);
        else if (a == "--state") { ORV_TAKE(value(), path); o.state = utf8_path(path); }
        else if (a == "--logs") { ORV_TAKE(value(), path); o.logs = utf8_path(path); }
        else if (a == "--pipe") ORV_TAKE(value(), o.pipe);
        else if (a == "--busy") o.busy = true;
        else if (a == "--busy-ms") ORV_TAKE(number(), o.busy_ms);
        else if (a == "--delay-ms") ORV_TAKE(number(), o.delay_ms);
        else if (a == "--no-reply") o.no_reply = true;
        else if (a == "--close-without-reply") o.close_without_reply = true;
        else if (a == "--reply") ORV_TAKE(value(), o.reply);
        else if (a == "--reply-hex") {
            std::string hex;
            ORV_TAKE(value(), hex);
            // from_hex reports bad digits as nullopt, which would look the same as no reply option
            // at all, hence the check that follows.
            o.reply = from_hex(hex);
            if (!o.reply) return fail("option --reply-hex needs pairs of hexadecimal digits");
        } else if (a == "--wrong-variant") o.wrong_variant = true;
        else if (a == "--ending") {
            std::string e;
            ORV_TAKE(value(), e);
            if (e == "lf") o.ending = Ending::lf;
            else if (e == "crlf") o.ending = Ending::crlf;
            else if (e == "none") o.ending = Ending::none;
            else return fail("option --ending takes lf, crlf or none");
        } else if (a == "--pad") ORV_TAKE(number(), o.pad);
        else if (a == "--then") ORV_TAKE(value(), o.then);
        else return fail("unknown option " + a);
#undef ORV_TAKE
    }
    // Checked after the loop, so a missing --daemon is caught as well as a wrong name. The rest of
    // the program compares with "credentiald" alone and takes anything else to be proxyd.
    if (o.daemon != "credentiald" && o.daemon != "proxyd") return fail("--daemon must be credentiald or proxyd");
    return o;
}

// The pid file, the status answers and the start line in the log all take their number from here,
// so they agree with one another.
std::uint32_t own_pid() {
#ifdef _WIN32
    return static_cast<std::uint32_t>(::GetCurrentProcessId());
#else
    return static_cast<std::uint32_t>(::getpid());
#endif
}

// Appends human-readable records, each line starting with its UTC time. The file is
// reopened for every line so that readers (and log rotation by hand) are never locked out.
class Log {
public:
    explicit Log(fs::path file) : file_(std::move(file)) {}
    void line(std::string_view level, std::string_view text) const {
        DateTime now = now_utc();
        // Rounds down to whole milliseconds: 123,456,789 ns loses 456,789 and becomes 123,000,000.
        now.nanos -= now.nanos % 1'000'000;  // milliseconds are enough to read
        std::string record = format_date_time(now) + " " + std::string(level) + " " + std::string(text) + "\n";
        // A log that cannot be opened loses the record without any sign; the daemon carries on
        // serving.
        if (std::FILE* f = open()) {
            std::fwrite(record.data(), 1, record.size(), f);
            std::fclose(f);
        }
    }

private:
    std::FILE* open() const {
#ifdef _WIN32
        return ::_wfopen(file_.c_str(), L"ab");  // the C runtime shares the file for reading and writing
#else
        return std::fopen(file_.c_str(), "ab");
#endif
    }
    fs::path file_;
};

// An empty file gives an empty string; nullopt means that the file could not be opened.
std::optional<std::string> read_whole(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

template <class T>
std::string encode(const T& message) {
    std::string out;
    (void)ipc::encode_message(out, message);
    return out;
}

// Goes from file to JSON to T. Each of the three steps has its own error text with the path in it,
// so the log tells a missing file from a malformed one.
template <class T>
Result<T> read_state_file(const fs::path& p) {
    auto text = read_whole(p);
    if (!text) return fail("cannot read " + shown(p));
    auto v = json::parse(*text);
    if (!v) return fail(shown(p) + " is not JSON", v.error());
    auto r = ipc::read_value<T>(*v);
    if (!r) return fail(shown(p) + " is not in the expected form", r.error());
    return r;
}

class Daemon {
public:
    // The io_context is held by reference and has to outlive the daemon. The options are a copy,
    // since main goes on using its own.
    Daemon(asio::io_context& io, Options options, fs::path state, std::string pipe, Log log)
        : io_(io), o_(std::move(options)), state_(std::move(state)), pipe_(std::move(pipe)), log_(std::move(log)) {}

    // The answer line to one request line, without its ending; nullopt: hang up.
    std::optional<std::string> answer(std::string_view request) {
        if (o_.daemon == "credentiald") return answer_credential(request);
        return answer_proxy(request);
    }

    // Accepts clients until accepting fails; it does not try again after that. With one_at_a_time
    // the next accept waits until the current client has been dealt with, which suits a pipe
    // created as a single instance.
    asio::awaitable<void> serve(platform::PipeServer& server, bool one_at_a_time) {
        for (;;) {
            auto client = co_await server.accept();
            if (!client) {
                log_.line("ERROR", o_.daemon + ": accepting a client failed: " + client.error().full());
                co_return;
            }
            if (one_at_a_time) {
                co_await handle(std::move(*client));
            } else {
                // The stream moves into the coroutine's own parameter, because client is gone by
                // the next turn of the loop. A slow or silent client therefore does not hold up
                // the others.
                asio::co_spawn(io_, handle(std::move(*client)), asio::detached);
            }
        }
    }

private:
    // Decodes one request and acts on it. On nullopt handle returns without writing anything,
    // which is how unreadable requests, bad state files and shutdown end.
    std::optional<std::string> answer_credential(std::string_view request) {
        auto message = ipc::decode_message<CredentialDaemonRequest>(request);
        if (!message) {
            log_.line("WARN", "credentiald: unreadable request: " + message.error().full());
            return std::nullopt;
        }
        const std::string_view what = ipc::variant_name(*message);
        const fs::path credential = state_ / "credential.json";
        if (std::holds_alternative<credential_request::CredentialStatusReq>(*message)) {
            // Without credential.json the default status goes out, which means logged out. A file
            // that is there but cannot be read as a status leads to a hang-up instead, so a broken
            // file is not mistaken for a logout.
            CredentialStatus status;
            if (fs::exists(credential)) {
                auto stored = read_state_file<CredentialStatus>(credential);
                if (!stored) {
                    log_.line("ERROR", "credentiald: " + stored.error().full());
                    return std::nullopt;
                }
                status = *stored;
            }
            // Logged before the wrong_variant check, so the log line reads the same whichever
            // variant is sent.
            log_.line("INFO", std::string("credentiald: answered CredentialStatusReq (") +
                                  (status.token_expires_at ? "logged in until " + format_date_time(*status.token_expires_at)
                                                           : std::string("logged out")) + ")");
            if (o_.wrong_variant) return encode(CredentialDaemonResponse{credential_response::DaemonStatusResp{daemon_status()}});
            return encode(CredentialDaemonResponse{credential_response::CredentialStatusResp{status}});
        }
        log_.line("INFO", "credentiald: answered " + std::string(what));
        if (std::holds_alternative<credential_request::DaemonStatusReq>(*message))
            return encode(CredentialDaemonResponse{credential_response::DaemonStatusResp{daemon_status()}});
        if (std::holds_alternative<credential_request::VornhubCommanderAccessTokenReq>(*message)) {
            AccessToken token;
            // Only the presence of credential.json counts here; its content is not read. Without
            // the file the token stays unset.
            if (fs::exists(credential)) token.access_token = "stand-in-access-token";
            return encode(CredentialDaemonResponse{credential_response::VornhubCommanderAccessTokenResp{token}});
        }
        if (std::holds_alternative<credential_request::Logout>(*message)) {
            // The error_code form does not throw, and removing a file that is not there is no
            // error, so a second logout gets the same answer as the first.
            std::error_code ec;
            fs::remove(credential, ec);
            return encode(CredentialDaemonResponse{credential_response::LogoutResp{}});
        }
        if (std::holds_alternative<credential_request::ShutdownCmd>(*message)) {
            // stop does not block: this handler still runs to its end, then io.run returns in
            // main, which writes the last log line and removes the pid file.
            io_.stop();
            return std::nullopt;
        }
        // Both store requests are refused with the same error, each wrapped in its own response
        // type. The last return has no check of its own, so a new kind of request would end up
        // there unless it is handled earlier.
        const CredentialDaemonError refused{"the stand-in daemon does not store credentials"};
        if (std::holds_alternative<credential_request::StoreNewSeparateCredentialsReq>(*message))
            return encode(CredentialDaemonResponse{credential_response::StoreNewSeparateCredentialsResp{refused}});
        return encode(CredentialDaemonResponse{credential_response::StoreNewOrvaneIdpBrokeredCredentialsResp{refused}});
    }

    std::optional<std::string> answer_proxy(std::string_view request) {
        auto message = ipc::decode_message<ProxyDaemonRequest>(request);
        if (!message) {
            log_.line("WARN", "proxyd: unreadable request: " + message.error().full());
            return std::nullopt;
        }
        if (std::holds_alternative<proxy_request::ShutdownCmd>(*message)) {
            log_.line("INFO", "proxyd: shutting down on request");
            io_.stop();
            return std::nullopt;
        }
        // The one default port is used when proxy.json is missing. A file with an empty list is
        // different: it replaces the default and reports no ports at all.
        ProxyDaemonStatus status{own_pid(), {{8000, "Stand-in web proxy"}}};
        const fs::path ports = state_ / "proxy.json";
        if (fs::exists(ports)) {
            auto stored = read_state_file<std::vector<ListeningPortDesc>>(ports);
            if (!stored) {
                log_.line("ERROR", "proxyd: " + stored.error().full());
                return std::nullopt;
            }
            status.listening_ports = std::move(*stored);
        }
        log_.line("INFO", "proxyd: answered " + std::string(ipc::variant_name(*message)) + " with " +
                              std::to_string(status.listening_ports.size()) + " listening port(s)");
        // This is a message of the other daemon's response type, whereas credentiald's wrong
        // variant stays within its own.
        if (o_.wrong_variant)
            return encode(CredentialDaemonResponse{credential_response::CredentialStatusResp{}});
        return encode(ProxyDaemonResponse{proxy_response::DaemonStatusResp{std::move(status)}});
    }

    CredentialDaemonStatus daemon_status() const {
        return {own_pid(), "stand-in file " + shown(state_ / "credential.json")};
    }

    // Serves one request on one connection. The order of the checks matters: hanging up wins over
    // staying silent, and both win over a canned reply. Returning destroys the channel along with
    // the coroutine.
    asio::awaitable<void> handle(platform::PipeStream stream) {
        IpcChannel channel = IpcChannel::adopt(std::move(stream));
        auto request = co_await channel.read_line();
        if (!request) {
            log_.line("WARN", o_.daemon + ": " + request.error().full());
            co_return;
        }
        if (o_.close_without_reply) {
            log_.line("INFO", o_.daemon + ": hung up without answering, as told");
            co_return;
        }
        if (o_.no_reply) {
            log_.line("INFO", o_.daemon + ": not answering, as told");
            // Keeps the pipe open until the client gives up.
            while (true) {
                // Further lines are read and dropped; a failed read or an empty line ends the
                // wait. When clients are served one at a time, this wait also keeps the next
                // client from being accepted.
                auto more = co_await channel.read_line();
                if (!more || more->empty()) co_return;
            }
        }
        // A canned reply skips answer entirely, so the request is neither decoded nor logged, no
        // state file is touched, and even ShutdownCmd does not stop the daemon.
        std::optional<std::string> body = o_.reply;
        if (!body) body = answer(*request);
        if (!body) co_return;
        // The answer is already worked out and logged by now, so a state file changed during the
        // delay does not affect it. The timer suspends this coroutine alone.
        if (o_.delay_ms > 0) {
            asio::steady_timer t(io_, std::chrono::milliseconds(o_.delay_ms));
            co_await t.async_wait(platform::use_tuple);
        }
        // Everything goes out through one write. A body of "{}" with pad 3, ending crlf and then
        // "x" becomes "{}", three spaces, CR LF, "x" and LF.
        std::string bytes = *body + std::string(o_.pad, ' ');
        if (o_.ending == Ending::lf) bytes += '\n';
        else if (o_.ending == Ending::crlf) bytes += "\r\n";
        // The second line ends in LF whatever the chosen ending. With ending none it directly
        // follows the first answer, on the same line.
        if (o_.then) bytes += *o_.then + "\n";
        if (auto w = co_await channel.write_all(std::move(bytes)); !w)
            log_.line("WARN", o_.daemon + ": " + w.error().full());
    }

    asio::io_context& io_;
    Options o_;
    fs::path state_;
    std::string pipe_;
    Log log_;
};

// Ends the process with code 1 if there is no base folder. main calls it only when neither the
// option nor the environment names a state folder.
fs::path home_based(const char* last) {
    auto base = user_base_dir();
    if (!base) {
        std::cerr << "standin_daemon: " << base.error().full() << "\n";
        std::exit(1);
    }
    return platform::join(*base, last);
}

// Writes to a temporary file and then renames it, so that a reader polling for the pid file does
// not find one half written.
Result<void> write_pid_file(const fs::path& file) {
    // += appends to the name without a separator, giving for example proxyd.pid.tmp in the same
    // folder, so the rename stays within one file system.
    const fs::path temporary = fs::path(file) += ".tmp";
    {
        // The inner block closes the stream before the rename; Windows would refuse to rename a
        // file that is still open this way.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << own_pid() << "\n";
        if (!out) return fail("cannot write " + shown(temporary));
    }
    std::error_code ec;
    fs::rename(temporary, file, ec);
    if (ec) return fail("cannot write " + shown(file) + ": " + ec.message());
    return {};
}

std::vector<std::string> arguments(int argc, char** argv) {
    std::vector<std::string> args;
#ifdef _WIN32
    (void)argc;
    (void)argv;
    int n = 0;
    // On Windows argv arrives in the active code page, which may not hold every character, so the
    // wide command line is split again and converted to UTF-8.
    wchar_t** w = ::CommandLineToArgvW(::GetCommandLineW(), &n);
    for (int i = 1; i < n; ++i) {
        const std::wstring s(w[i]);
        args.push_back(text::utf16_to_utf8_lossy(std::u16string(s.begin(), s.end())));
    }
    ::LocalFree(w);
#else
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
#endif
    return args;
}

}  // namespace

// Exit code 2 means bad options, 1 a failure during start-up and 0 a stop by signal or request.
int main(int argc, char** argv) {
    auto parsed = parse_options(arguments(argc, argv));
    if (!parsed) {
        std::cerr << "standin_daemon: " << parsed.error().full() << "\n" << usage;
        return 2;
    }
    Options o = std::move(*parsed);

    fs::path state;
    if (o.state) state = *o.state;
    else if (auto env = platform::env_text(platform::environment_snapshot(), "ORVANE_STANDIN_DIR"); env && !env->empty())
        state = utf8_path(*env);
    else state = home_based("Standin");

    std::optional<DesktopPaths> paths;
    // Builds the desktop paths on first use and keeps them. With both --logs and --pipe given they
    // are never built, so the daemon can start where they could not be worked out.
    auto need_paths = [&]() -> const DesktopPaths& {
        if (!paths) {
            auto built = build_desktop_paths();
            if (!built) {
                std::cerr << "standin_daemon: " << built.error().full() << "\n";
                std::exit(1);
            }
            paths = std::move(*built);
        }
        return *paths;
    };
    const fs::path logs = o.logs ? *o.logs : need_paths().logs_dir.native();
    std::string pipe;
    if (o.pipe) pipe = *o.pipe;
    else {
        auto name = o.daemon == "credentiald" ? CredentialDaemonPipes(clone_desktop_paths(need_paths())).user_pipe_name()
                                              : ProxyDaemonPipes(clone_desktop_paths(need_paths())).user_pipe_name();
        if (!name) {
            std::cerr << "standin_daemon: " << name.error().full() << "\n";
            return 1;
        }
        pipe = *name;
    }

    std::error_code ec;
    // Errors are not checked here: a state folder that could not be made shows up when the pid
    // file is written. A folder that already exists is no error.
    fs::create_directories(state, ec);
    fs::create_directories(logs, ec);
    Log log(logs / (o.daemon == "credentiald" ? "credential-daemon.log" : "proxy-daemon.log"));

    asio::io_context io(1);
    // Either busy option limits the pipe to one instance, so that occupying that instance leaves
    // no room for a client.
    const bool limited = o.busy || o.busy_ms;
    auto server = platform::PipeServer::create(io.get_executor(), pipe, {.single_instance = limited});
    if (!server) {
        std::cerr << "standin_daemon: cannot serve " << pipe << ": " << server.error().full() << "\n";
        log.line("ERROR", o.daemon + ": cannot serve " + pipe + ": " + server.error().full());
        return 1;
    }
    if (limited) {
        // Done before the pid file appears, so whoever waits for that file already finds the pipe
        // busy.
        if (auto r = (*server)->occupy(); !r) {
            std::cerr << "standin_daemon: cannot hold the pipe busy: " << r.error().full() << "\n";
            return 1;
        }
    }

    // Comes after the pipe, so a daemon that cannot get its pipe leaves no pid file behind.
    const fs::path pid_file = state / (o.daemon + ".pid");
    if (auto r = write_pid_file(pid_file); !r) {
        std::cerr << "standin_daemon: " << r.error().full() << "\n";
        return 1;
    }
    log.line("INFO", o.daemon + ": stand-in started, pid " + std::to_string(own_pid()) + ", pipe " + pipe);

    Daemon daemon(io, o, state, pipe, log);
    asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&](const asio::error_code& e, int) {
        // The handler is also called with an error when the wait is cancelled; only a real signal
        // should stop the loop.
        if (!e) io.stop();
    });
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            // Checked first, so --busy-ms wins if --busy is given too. The pipe is released before
            // serve starts to accept.
            if (o.busy_ms) {
                asio::steady_timer t(io, std::chrono::milliseconds(*o.busy_ms));
                co_await t.async_wait(platform::use_tuple);
                (*server)->release();
            } else if (o.busy) {
                // Nothing is served from here on, but the pending signal wait still counts as work
                // and keeps io.run from returning.
                co_return;  // stays busy until ended
            }
            co_await daemon.serve(**server, limited);
        },
        asio::detached);
    io.run();

    log.line("INFO", o.daemon + ": stand-in stopped");
    fs::remove(pid_file, ec);
    return 0;
}
