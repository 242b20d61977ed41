/*
 * Rewrites an HTML page in one uniform spelling and collects the bodies of its inline scripts. A
 * single forward pass copies text, comments and declarations with only their line ends changed,
 * while tags are taken apart and written anew with lower-case names and double-quoted attributes.
 * asset_bytes in generate.cpp hashes the collected scripts and stores the rewritten page, so each
 * collected body must match byte for byte what the page contains.
 */
#include "html.hpp"

#include <algorithm>

namespace webshell::tool {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), lower);
    return out;
}

// CR LF and a lone CR become LF, as an HTML parser reads them.
std::string lf(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r') {
            out += '\n';
            // CR LF counts as one line end, so "a\r\r\nb" becomes "a\n\nb".
            if (i + 1 < s.size() && s[i + 1] == '\n') {
                ++i;
            }
        } else {
            out += s[i];
        }
    }
    return out;
}

// `at` must not exceed s.size(), or the unsigned subtraction wraps. Only `s` is lowered, so
// `prefix` has to be lower case already.
bool starts_with_ci(std::string_view s, std::size_t at, std::string_view prefix) {
    if (s.size() - at < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (lower(s[at + i]) != prefix[i]) {
            return false;
        }
    }
    return true;
}

struct Attribute {
    std::string name;
    std::string value;
};

// A missing or empty type means JavaScript. Other types, such as "application/json", mark data
// blocks that are not collected.
bool is_script_type(const std::vector<Attribute>& attrs) {
    for (const auto& a : attrs) {
        if (a.name == "type") {
            std::string t = lowered(a.value);
            return t.empty() || t == "text/javascript" || t == "application/javascript" ||
                   t == "module";
        }
    }
    return true;
}

bool has(const std::vector<Attribute>& attrs, std::string_view name) {
    return std::any_of(attrs.begin(), attrs.end(), [&](const Attribute& a) { return a.name == name; });
}

}  // namespace

NormalisedHtml normalise_html(std::string_view in) {
    NormalisedHtml out;
    std::string& html = out.html;
    int foreign_depth = 0;  // open svg or math elements
    std::size_t i = 0;
    // Copies up to and including `end`. Without a terminator the rest of the input is copied,
    // which also ends the main loop.
    auto copy_until = [&](std::string_view end) {
        std::size_t stop = in.find(end, i);
        stop = stop == std::string_view::npos ? in.size() : stop + end.size();
        html += lf(in.substr(i, stop - i));
        i = stop;
    };
    while (i < in.size()) {
        char c = in[i];
        if (c != '<') {
            std::size_t next = in.find('<', i);
            next = next == std::string_view::npos ? in.size() : next;
            html += lf(in.substr(i, next - i));
            i = next;
            continue;
        }
        // This test has to come before the one for "<!", which would end `<!-- a > b -->` at the
        // first ">".
        if (in.substr(i, 4) == "<!--") {
            copy_until("-->");
            continue;
        }
        if (i + 1 < in.size() && (in[i + 1] == '!' || in[i + 1] == '?')) {
            copy_until(">");
            continue;
        }
        bool end_tag = i + 1 < in.size() && in[i + 1] == '/';
        std::size_t name_at = i + (end_tag ? 2 : 1);
        if (name_at >= in.size() || !is_alpha(in[name_at])) {
            html += '<';  // a lone "<" is text
            ++i;
            continue;
        }
        std::size_t p = name_at;
        while (p < in.size() && !is_space(in[p]) && in[p] != '/' && in[p] != '>') {
            ++p;
        }
        std::string name = lowered(in.substr(name_at, p - name_at));
        // Anything after the name in an end tag is dropped: `</DIV x>` becomes `</div>`.
        if (end_tag) {
            std::size_t close = in.find('>', p);
            i = close == std::string_view::npos ? in.size() : close + 1;
            html += "</" + name + ">";
            // The guard keeps a stray `</svg>` from driving the depth below zero.
            if ((name == "svg" || name == "math") && foreign_depth > 0) --foreign_depth;
            continue;
        }
        std::vector<Attribute> attrs;
        bool self_closing = false;
        while (p < in.size() && in[p] != '>') {
            if (is_space(in[p]) || in[p] == '/') {
                // Recomputed at each separator, so only a slash directly before ">" counts.
                self_closing = in[p] == '/' && p + 1 < in.size() && in[p + 1] == '>';
                ++p;
                continue;
            }
            std::size_t a = p;
            // A name may start with "=" and holds anything up to space, "/", ">" or "=".
            ++p;
            while (p < in.size() && !is_space(in[p]) && in[p] != '/' && in[p] != '>' && in[p] != '=') {
                ++p;
            }
            Attribute attr{lowered(in.substr(a, p - a)), {}};
            // `q` looks ahead over spaces, and `p` moves only if "=" follows. In `disabled
            // checked` the second word thus stays a separate attribute, and both are written with
            // an empty value.
            std::size_t q = p;
            while (q < in.size() && is_space(in[q])) {
                ++q;
            }
            if (q < in.size() && in[q] == '=') {
                ++q;
                while (q < in.size() && is_space(in[q])) {
                    ++q;
                }
                if (q < in.size() && (in[q] == '"' || in[q] == '\'')) {
                    char quote = in[q];
                    std::size_t close = in.find(quote, q + 1);
                    close = close == std::string_view::npos ? in.size() : close;
                    attr.value = lf(in.substr(q + 1, close - q - 1));
                    // An unclosed quote takes the rest of the input; min keeps `p` from passing
                    // its end.
                    p = std::min(close + 1, in.size());
                } else {
                    std::size_t v = q;
                    // A slash belongs to an unquoted value: `<a href=/x/>` yields "/x/" and is not
                    // self-closing.
                    while (q < in.size() && !is_space(in[q]) && in[q] != '>') {
                        ++q;
                    }
                    attr.value = std::string(in.substr(v, q - v));
                    p = q;
                }
            }
            // The first of several equal names wins, as in HTML parsers.
            if (!has(attrs, attr.name)) {
                attrs.push_back(std::move(attr));
            }
        }
        i = p < in.size() ? p + 1 : in.size();
        html += '<' + name;
        for (const auto& a : attrs) {
            html += ' ' + a.name + "=\"";
            for (char ch : a.value) {
                // Single-quoted values are requoted, so inner double quotes need escaping.
                // Ampersands stay as they are, because character references were never decoded.
                if (ch == '"') {
                    html += "&quot;";
                } else {
                    html += ch;
                }
            }
            html += '"';
        }
        html += '>';
        // In SVG and MathML a self-closing tag ends its element; HTML parsers honour
        // the slash only there, so those elements get their end tag written out.
        const bool opens_foreign = name == "svg" || name == "math";
        // Inside an svg, `<path/>` becomes `<path></path>`, and the depth stays unchanged since
        // the element is already closed. Elsewhere the slash is just dropped.
        if (self_closing && (foreign_depth > 0 || opens_foreign)) {
            html += "</" + name + ">";
            continue;
        }
        if (opens_foreign) ++foreign_depth;
        if (name == "script" || name == "style") {
            // Raw text up to the matching end tag, which the loop above then writes.
            std::size_t close = i;
            // Jumps from one "<" to the next, so `a<b` in a script does not end it. With no end
            // tag the body runs to the end of the input.
            while (close < in.size() && !starts_with_ci(in, close, "</" + name)) {
                close = in.find('<', close + 1);
                close = close == std::string_view::npos ? in.size() : close;
            }
            std::string body = lf(in.substr(i, close - i));
            // Scripts with `src` have no inline code to run, and an empty body leaves nothing to
            // hash.
            if (name == "script" && !has(attrs, "src") && is_script_type(attrs) && !body.empty()) {
                // The same string, line ends already converted, goes into the page below; changing
                // only one of the two would make the hash disagree with the page.
                out.inline_scripts.push_back(body);
            }
            html += body;
            i = close;
        }
    }
    return out;
}

}  // namespace webshell::tool
