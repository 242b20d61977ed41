/*
 * Parses JSON text into a tree of Value nodes, reads typed data out of that tree, and writes JSON
 * back. parse runs a Parser over the bytes and stamps positions on the nodes, so that the read_
 * functions can report line and column long after parsing. Numbers stay as their source text and
 * are converted when read; a lone surrogate in a string is likewise recorded while parsing and
 * refused when the string is read. Failures come back as the unexpected side of a Result. Writer
 * works out commas from a stack of open containers.
 */
#include "orvane/base/json.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>

#include "orvane/base/text.hpp"

namespace orv::json {

// Searches from the back, so the last of several equal keys wins, as it does in canonical. The
// pointer refers into `members` and lasts only as long as that element stays in place.
const Value* Value::find(std::string_view key) const {
    for (auto it = members.rbegin(); it != members.rend(); ++it)
        if (it->key == key) return &it->value;
    return nullptr;
}

Error error_at(Position where, std::string_view complaint) {
    return Error(std::string(complaint) + " at line " + std::to_string(where.line) + " column " +
                 std::to_string(where.column));
}

namespace {

// Bounds the mutual recursion of value, array and object, and with it the stack that nested input
// can use. Containers at depths 0 to 127 are accepted, so the 129th nested bracket is refused.
constexpr int max_depth = 128;

// A recursive-descent parser for a single document. i_ is the next unread byte; a method that
// fails leaves it at the byte to blame, because here() takes the reported position from it.
class Parser {
public:
    explicit Parser(std::string_view s) : s_(s) {}

    Result<Value> document() {
        Value v;
        if (auto r = value(v, 0); !r) return std::unexpected(r.error());
        skip_space();
        // Only white space may follow the value: `1 2` fails at column 3.
        if (i_ < s_.size()) return std::unexpected(here("trailing characters"));
        return v;
    }

private:
    // The position of the byte at i_ (1-based column), or just past the end.
    Position pos() const { return {line_, i_ - line_start_ + 1}; }
    // Where a fault at i_ is reported: the byte itself, or the last one at the end.
    Position fault_pos() const {
        Position p = pos();
        if (i_ >= s_.size()) p.column -= 1;
        return p;
    }
    Error here(std::string_view what) const { return error_at(fault_pos(), what); }

    // The one place that advances line_. That is enough, because a raw newline inside a string is
    // refused as a control character and no other token can contain one.
    void skip_space() {
        while (i_ < s_.size()) {
            const char c = s_[i_];
            if (c == '\n') {
                ++i_;
                ++line_;
                // Set after stepping over the newline, so that the first byte of the new line gets
                // column 1. Columns count bytes, not characters.
                line_start_ = i_;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                ++i_;
            } else {
                break;
            }
        }
    }

    // Stops at the first byte that differs, so the error points there: `nulx` is reported at
    // column 4. What follows a full match is left to the caller, so in `nullx` the `x` becomes a
    // trailing character.
    bool literal(std::string_view word) {
        for (std::size_t k = 0; k < word.size(); ++k, ++i_)
            if (i_ >= s_.size() || s_[i_] != word[k]) return false;
        return true;
    }

    // Skips leading space, records where the value starts, then picks the parser from the first
    // byte. `depth` counts the containers around this value; scalars ignore it. `v` is expected to
    // be fresh, since the parsers append to its text, items and members.
    Result<void> value(Value& v, int depth) {
        skip_space();
        if (i_ >= s_.size()) return std::unexpected(here("EOF while parsing a value"));
        v.position = pos();
        const char c = s_[i_];
        switch (c) {
        case 'n':
            if (!literal("null")) return std::unexpected(here("expected ident"));
            v.type = Type::null;
            return {};
        case 't':
            if (!literal("true")) return std::unexpected(here("expected ident"));
            v.type = Type::boolean;
            v.boolean = true;
            return {};
        case 'f':
            if (!literal("false")) return std::unexpected(here("expected ident"));
            // v.boolean is not written here; the result relies on the initial value of a fresh
            // Value.
            v.type = Type::boolean;
            return {};
        case '"':
            v.type = Type::string;
            return string(v.text, v.fault);
        case '[':
            return array(v, depth);
        case '{':
            return object(v, depth);
        default:
            if (c == '-' || (c >= '0' && c <= '9')) return number(v);
            return std::unexpected(here("expected value"));
        }
    }

    // Checks the JSON number grammar and keeps the literal as written, so no digits are lost and
    // range is not judged until read_integer. The caller has already seen a `-` or a digit at i_.
    Result<void> number(Value& v) {
        v.type = Type::number;
        const std::size_t start = i_;
        const auto digit = [&] { return i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9'; };
        if (s_[i_] == '-') ++i_;
        if (!digit()) return std::unexpected(here("invalid number"));
        if (s_[i_] == '0') {
            ++i_;
            // A leading zero must stand alone: `01` is refused at column 2, while `0`, `0.5` and
            // `0e1` pass.
            if (digit()) return std::unexpected(here("invalid number"));
        } else {
            while (digit()) ++i_;
        }
        if (i_ < s_.size() && s_[i_] == '.') {
            ++i_;
            if (!digit()) return std::unexpected(here("invalid number"));
            while (digit()) ++i_;
        }
        if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
            ++i_;
            if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
            if (!digit()) return std::unexpected(here("invalid number"));
            while (digit()) ++i_;
        }
        v.text.assign(s_.substr(start, i_ - start));
        return {};
    }

    // Reads exactly four hex digits, shifting in four bits for each: `00e9` gives 0xE9. On success
    // i_ is just past the fourth digit; on failure it is at the offending byte.
    Result<unsigned> hex4() {
        unsigned n = 0;
        for (int k = 0; k < 4; ++k, ++i_) {
            if (i_ >= s_.size()) return std::unexpected(here("EOF while parsing a string"));
            const char c = s_[i_];
            n <<= 4;
            if (c >= '0' && c <= '9') n |= unsigned(c - '0');
            else if (c >= 'a' && c <= 'f') n |= unsigned(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') n |= unsigned(c - 'A' + 10);
            else return std::unexpected(here("invalid escape"));
        }
        return n;
    }

    // A lone surrogate becomes U+FFFD, and the first one is kept in `fault`: whether
    // that refuses the document depends on whether the string is read.
    Result<void> string(std::string& out, std::optional<TextFault>& fault) {
        // Records the position but lets parsing go on. By now hex4 has moved i_ past the digits,
        // so the position is that of a byte after the escape, not of its backslash.
        const auto lone = [&](std::string_view complaint) {
            if (!fault) fault = TextFault{fault_pos(), complaint};
            text::append_utf8(out, 0xFFFD);
        };
        ++i_;  // opening quote
        for (;;) {
            if (i_ >= s_.size()) return std::unexpected(here("EOF while parsing a string"));
            const unsigned char c = static_cast<unsigned char>(s_[i_]);
            if (c == '"') {
                ++i_;
                return {};
            }
            if (c < 0x20) return std::unexpected(here("control character (\\u0000-\\u001F) found while parsing a string"));
            if (c == '\\') {
                ++i_;
                if (i_ >= s_.size()) return std::unexpected(here("EOF while parsing a string"));
                const char e = s_[i_++];
                switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    auto hi = hex4();
                    if (!hi) return std::unexpected(hi.error());
                    char32_t cp = *hi;
                    // A trailing surrogate met here has no leading one before it, since a proper
                    // pair is consumed whole further down.
                    if (cp >= 0xDC00 && cp <= 0xDFFF) {
                        lone("lone trailing surrogate in hex escape");
                        break;
                    }
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        if (i_ + 1 >= s_.size() || s_[i_] != '\\' || s_[i_ + 1] != 'u') {
                            lone("lone leading surrogate in hex escape");
                            break;
                        }
                        const std::size_t next = i_;
                        i_ += 2;
                        auto lo = hex4();
                        if (!lo) return std::unexpected(lo.error());
                        if (*lo < 0xDC00 || *lo > 0xDFFF) {
                            lone("lone leading surrogate in hex escape");
                            i_ = next;  // the next escape stands on its own
                            break;
                        }
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (*lo - 0xDC00);
                    }
                    text::append_utf8(out, cp);
                    break;
                }
                default:
                    // The escape letter was already consumed by i_++, so step back to make the
                    // error point at it.
                    --i_;
                    return std::unexpected(here("invalid escape"));
                }
                continue;
            }
            // A run of plain characters, which must be valid UTF-8.
            std::size_t end = i_;
            // The byte at i_ is known to be plain, so the run has at least one byte and the outer
            // loop advances. The bytes that end a run are ASCII and cannot occur inside a
            // multi-byte sequence, so no valid character is cut in two.
            while (end < s_.size() && s_[end] != '"' && s_[end] != '\\' && static_cast<unsigned char>(s_[end]) >= 0x20)
                ++end;
            const std::string_view run = s_.substr(i_, end - i_);
            const std::size_t ok = text::valid_utf8_prefix(run);
            if (ok != run.size()) {
                // Moves to the first byte that does not belong to valid UTF-8, so the error names
                // that byte and not the start of the run.
                i_ += ok;
                return std::unexpected(here("invalid unicode code point"));
            }
            out.append(run);
            i_ = end;
        }
    }

    // Entered with i_ at the opening bracket, which is also where the depth error is reported.
    // Each item is parsed into a local and moved into `v` only once it has succeeded.
    Result<void> array(Value& v, int depth) {
        v.type = Type::array;
        if (depth >= max_depth) return std::unexpected(here("recursion limit exceeded"));
        ++i_;
        skip_space();
        // The empty array needs its own check, because value would reject the `]` as not being a
        // value.
        if (i_ < s_.size() && s_[i_] == ']') {
            ++i_;
            return {};
        }
        for (;;) {
            Value item;
            if (auto r = value(item, depth + 1); !r) return r;
            v.items.push_back(std::move(item));
            skip_space();
            if (i_ >= s_.size()) return std::unexpected(here("EOF while parsing a list"));
            if (s_[i_] == ']') {
                ++i_;
                return {};
            }
            if (s_[i_] != ',') return std::unexpected(here("expected `,` or `]`"));
            ++i_;
            skip_space();
            // Caught here to give a precise message; otherwise `[1,]` would fail in value with
            // "expected value".
            if (i_ < s_.size() && s_[i_] == ']') return std::unexpected(here("trailing comma"));
        }
    }

    // Follows the same pattern as array. Members keep their document order and repeated keys are
    // all stored: whether a duplicate matters is for the reader to decide. find takes the last
    // one, while read_record refuses a repeated known field.
    Result<void> object(Value& v, int depth) {
        v.type = Type::object;
        if (depth >= max_depth) return std::unexpected(here("recursion limit exceeded"));
        ++i_;
        skip_space();
        if (i_ < s_.size() && s_[i_] == '}') {
            ++i_;
            return {};
        }
        for (;;) {
            skip_space();
            if (i_ >= s_.size()) return std::unexpected(here("EOF while parsing an object"));
            if (s_[i_] != '"') return std::unexpected(here("key must be a string"));
            Member m;
            m.key_position = pos();
            // A lone surrogate in the key does not stop parsing. It is kept in key_fault for
            // read_record and read_enum to refuse when they match keys.
            if (auto r = string(m.key, m.key_fault); !r) return r;
            skip_space();
            if (i_ >= s_.size()) return std::unexpected(here("EOF while parsing an object"));
            if (s_[i_] != ':') return std::unexpected(here("expected `:`"));
            ++i_;
            if (auto r = value(m.value, depth + 1); !r) return r;
            v.members.push_back(std::move(m));
            skip_space();
            if (i_ >= s_.size()) return std::unexpected(here("EOF while parsing an object"));
            if (s_[i_] == '}') {
                ++i_;
                return {};
            }
            if (s_[i_] != ',') return std::unexpected(here("expected `,` or `}`"));
            ++i_;
            skip_space();
            if (i_ < s_.size() && s_[i_] == '}') return std::unexpected(here("trailing comma"));
        }
    }

    std::string_view s_;
    std::size_t i_ = 0;
    std::size_t line_ = 1;
    // Offset of the first byte of the current line; pos() subtracts it from i_ to get the column.
    std::size_t line_start_ = 0;
};

Error fault_error(const TextFault& f) { return error_at(f.where, f.complaint); }

// Judges by spelling, not by value: `1.0` and `1e3` are not integers, although both are whole
// numbers.
bool is_integer_literal(const Value& v) {
    return v.type == Type::number && v.text.find_first_of(".eE") == std::string::npos;
}

std::string describe(const Value& v) {
    switch (v.type) {
    case Type::null: return "null";
    case Type::boolean: return std::string("boolean `") + (v.boolean ? "true" : "false") + "`";
    case Type::number:
        return (is_integer_literal(v) ? "integer `" : "floating point `") + v.text + "`";
    case Type::string: {
        std::string out = "string ";
        // Uses the JSON writer, so quotes and control characters inside the text appear escaped in
        // the message.
        write_string(out, v.text);
        return out;
    }
    case Type::array: return "sequence";
    case Type::object: return "map";
    }
    return "value";
}

// Reads an integer literal into [lo, hi]; `expected` names the range.
template <class T>
Result<T> read_integer(const Value& v, std::int64_t lo, std::uint64_t hi, std::string_view expected) {
    if (!is_integer_literal(v)) return std::unexpected(invalid_type(v, expected));
    // Parsed as an integer, `-0` would become 0 and pass the range check with its sign lost, so it
    // is refused by its text.
    if (v.text == "-0") return std::unexpected(error_at(v.position, "invalid value: integer `-0`, expected " + std::string(expected)));
    const char* first = v.text.data();
    const char* last = first + v.text.size();
    const auto out_of_range = [&] {
        return std::unexpected(error_at(v.position, "invalid value: integer `" + v.text + "`, expected " + std::string(expected)));
    };
    // The sign picks the path. A negative literal is parsed as signed and needs only the `lo`
    // check; the others are parsed as unsigned and need only `hi`. That lets one function cover
    // ranges up to UINT64_MAX. For a u16, `-1` fails because -1 < 0 and `70000` because it exceeds
    // 65535.
    if (v.text[0] == '-') {
        std::int64_t n = 0;
        auto [p, ec] = std::from_chars(first, last, n);
        // from_chars sets ec when the literal does not fit in 64 bits, so such a value is reported
        // as out of range and does not wrap.
        if (ec != std::errc() || p != last || n < lo) return out_of_range();
        return static_cast<T>(n);
    }
    std::uint64_t n = 0;
    auto [p, ec] = std::from_chars(first, last, n);
    if (ec != std::errc() || p != last || n > hi) return out_of_range();
    return static_cast<T>(n);
}

}  // namespace

Result<Value> parse(std::string_view bytes) { return Parser(bytes).document(); }

Error invalid_type(const Value& v, std::string_view expected) {
    // A recorded text fault takes precedence over the type mismatch, since describe would
    // otherwise print the replacement character as if it had been in the document.
    if (v.fault) return fault_error(*v.fault);
    return error_at(v.position, "invalid type: " + describe(v) + ", expected " + std::string(expected));
}

// Sorts object members by key, comparing bytes, at every level; arrays keep their order. Of
// repeated keys the last one wins: `{"b":1,"a":2,"b":3}` becomes `{"a":2,"b":3}`.
Value canonical(Value v) {
    for (auto& item : v.items) item = canonical(std::move(item));
    if (v.type == Type::object) {
        std::map<std::string, Member> sorted;
        for (auto& m : v.members) {
            m.value = canonical(std::move(m.value));
            // The map needs its own copy, because m.key moves along with the member and is written
            // out later.
            std::string key = m.key;
            sorted.insert_or_assign(std::move(key), std::move(m));
        }
        v.members.clear();
        for (auto& [k, m] : sorted) v.members.push_back(std::move(m));
    }
    return v;
}

// The fault check is what turns a lone surrogate into an error. Code that takes v.text directly
// gets the text with U+FFFD in it.
Result<std::string> read_string(const Value& v) {
    if (v.type != Type::string) return std::unexpected(invalid_type(v, "a string"));
    if (v.fault) return std::unexpected(fault_error(*v.fault));
    return v.text;
}

Result<bool> read_bool(const Value& v) {
    if (v.type != Type::boolean) return std::unexpected(invalid_type(v, "a boolean"));
    return v.boolean;
}

Result<std::int64_t> read_i64(const Value& v) {
    return read_integer<std::int64_t>(v, INT64_MIN, INT64_MAX, "i64");
}
Result<std::uint32_t> read_u32(const Value& v) { return read_integer<std::uint32_t>(v, 0, UINT32_MAX, "u32"); }
Result<std::uint16_t> read_u16(const Value& v) { return read_integer<std::uint16_t>(v, 0, UINT16_MAX, "u16"); }
Result<std::uint16_t> read_nonzero_u16(const Value& v) {
    // Zero is singled out for a message that names the rule. Other bad values, `-0` included, are
    // refused by read_integer.
    if (is_integer_literal(v) && v.text == "0")
        return std::unexpected(error_at(v.position, "invalid value: integer `0`, expected a nonzero u16"));
    return read_integer<std::uint16_t>(v, 0, UINT16_MAX, "a nonzero u16");
}

// Accepts a record either as an array, with values in the order of `fields`, or as an object with
// named fields. `visit` receives the index of the field in `fields` and its value, and its first
// error ends the read. Visits happen before the missing-field check, so a failed read may already
// have visited some fields.
Result<void> read_record(const Value& v, std::string_view name, std::initializer_list<Field> fields,
                         const FieldVisitor& visit) {
    const std::string struct_name = "struct " + std::string(name);
    if (v.type == Type::array) {
        if (v.items.size() < fields.size())
            return std::unexpected(error_at(v.position, "invalid length " + std::to_string(v.items.size()) +
                                                            ", expected " + struct_name + " with " +
                                                            std::to_string(fields.size()) +
                                                            (fields.size() == 1 ? " element" : " elements")));
        if (v.items.size() > fields.size())
            return std::unexpected(error_at(v.items[fields.size()].position, "trailing characters"));
        std::size_t k = 0;
        for (const Field& f : fields) {
            const Value& item = v.items[k];
            // In the array form a null stands for an absent field, so a required one is refused
            // here. In the object form an explicit null counts as present and goes to `visit`.
            if (f.required && item.is_null()) return std::unexpected(invalid_type(item, "a value for `" + std::string(f.name) + "`"));
            if (auto r = visit(k, item); !r) return r;
            ++k;
        }
        return {};
    }
    if (v.type != Type::object) return std::unexpected(invalid_type(v, struct_name));
    std::vector<bool> seen(fields.size(), false);
    for (const Member& m : v.members) {
        // A key is read to be matched, so it must be text even when it names no field.
        if (m.key_fault) return std::unexpected(fault_error(*m.key_fault));
        std::size_t k = 0;
        for (const Field& f : fields) {
            if (f.name == m.key) break;
            ++k;
        }
        if (k == fields.size()) continue;  // unknown key: its value was only checked for well-formedness
        // Only known fields are tracked, so an unknown key may repeat.
        if (seen[k]) return std::unexpected(error_at(m.key_position, "duplicate field `" + m.key + "`"));
        seen[k] = true;
        if (auto r = visit(k, m.value); !r) return r;
    }
    // Runs after the whole object has been read, as fields may come in any order. The first
    // missing one in the order of `fields` is reported, at the start of the object.
    std::size_t k = 0;
    for (const Field& f : fields) {
        if (f.required && !seen[k])
            return std::unexpected(error_at(v.position, "missing field `" + std::string(f.name) + "`"));
        ++k;
    }
    return {};
}

// A variant without data is written as a string, or as a map with a null value; one with data must
// be a map with a single key. `Chosen` holds the index into `variants` and a pointer to the data
// inside `v`, or nullptr, so `v` must outlive the result.
Result<Chosen> read_enum(const Value& v, std::string_view name, std::initializer_list<Variant> variants) {
    const auto lookup = [&](const std::string& tag, Position at) -> Result<std::size_t> {
        std::size_t k = 0;
        for (const Variant& var : variants) {
            if (var.name == tag) return k;
            ++k;
        }
        std::string expected;
        for (const Variant& var : variants) expected += (expected.empty() ? "`" : ", `") + std::string(var.name) + "`";
        return std::unexpected(error_at(at, "unknown variant `" + tag + "`, expected one of " + expected));
    };
    if (v.type == Type::string) {
        if (v.fault) return std::unexpected(fault_error(*v.fault));
        auto k = lookup(v.text, v.position);
        if (!k) return std::unexpected(k.error());
        if (std::data(variants)[*k].has_data)
            return std::unexpected(error_at(v.position, "invalid type: unit variant, expected variant `" + v.text + "` with data"));
        return Chosen{*k, nullptr};
    }
    if (v.type != Type::object) return std::unexpected(invalid_type(v, "enum " + std::string(name)));
    // Repeated keys count separately, so `{"a":1,"a":2}` is refused as a map with 2 keys.
    if (v.members.size() != 1)
        return std::unexpected(error_at(v.position, "invalid value: map with " + std::to_string(v.members.size()) +
                                                        " keys, expected enum " + std::string(name) +
                                                        " as a map with a single key"));
    const Member& m = v.members.front();
    if (m.key_fault) return std::unexpected(fault_error(*m.key_fault));
    auto k = lookup(m.key, m.key_position);
    if (!k) return std::unexpected(k.error());
    if (!std::data(variants)[*k].has_data) {
        if (!m.value.is_null()) return std::unexpected(invalid_type(m.value, "unit variant"));
        return Chosen{*k, nullptr};
    }
    return Chosen{*k, &m.value};
}

// Copies stretches that need no escape in one go and writes an escape between them. For `a"b` the
// quote flushes `a`, `run` moves to 2, and the last append adds `b`. Bytes from 0x80 up pass
// through unchanged, so UTF-8 input stays UTF-8.
void write_string(std::string& out, std::string_view s) {
    out += '"';
    std::size_t run = 0;  // start of the bytes that need no escape
    for (std::size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(s.data() + run, i - run);
        run = i + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default: {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        }
        }
    }
    out.append(s.data() + run, s.size() - run);
    out += '"';
}

// Called ahead of anything that starts an element. The back of first_ tells whether the innermost
// open container is still empty. In `{"a":1,"b":2}` the key `b` adds the comma, and the 2 adds
// none because after_key_ is set. At top level first_ is empty and no comma is written.
void Writer::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (!first_.empty()) {
        if (!first_.back()) out_ += ',';
        first_.back() = false;
    }
}

Writer& Writer::null() { before_value(); out_ += "null"; return *this; }
Writer& Writer::boolean(bool b) { before_value(); out_ += b ? "true" : "false"; return *this; }
Writer& Writer::integer(std::int64_t n) { before_value(); out_ += std::to_string(n); return *this; }
Writer& Writer::unsigned_integer(std::uint64_t n) { before_value(); out_ += std::to_string(n); return *this; }
Writer& Writer::string(std::string_view s) { before_value(); write_string(out_, s); return *this; }
// Inserts the text as it is, without checking it, so the caller must pass one complete JSON value.
Writer& Writer::raw(std::string_view json) { before_value(); out_ += json; return *this; }
// before_value must run before the push, so that it clears the flag of the enclosing container and
// not of the new one.
Writer& Writer::begin_object() { before_value(); out_ += '{'; first_.push_back(true); return *this; }
// Pops the flag pushed by the matching begin_object; calls must be balanced, since popping an
// empty stack is undefined.
Writer& Writer::end_object() { out_ += '}'; first_.pop_back(); return *this; }
Writer& Writer::begin_array() { before_value(); out_ += '['; first_.push_back(true); return *this; }
Writer& Writer::end_array() { out_ += ']'; first_.pop_back(); return *this; }
// Must be followed by one value, which clears after_key_ again.
Writer& Writer::key(std::string_view k) {
    before_value();
    write_string(out_, k);
    out_ += ':';
    after_key_ = true;
    return *this;
}

Writer& Writer::value(const Value& v) {
    switch (v.type) {
    case Type::null: return null();
    case Type::boolean: return boolean(v.boolean);
    // Writes the number with its original digits, so `1.50` does not turn into `1.5`.
    case Type::number: return raw(v.text);
    case Type::string: return string(v.text);
    case Type::array:
        begin_array();
        for (const Value& item : v.items) value(item);
        return end_array();
    case Type::object:
        begin_object();
        for (const Member& m : v.members) key(m.key).value(m.value);
        return end_object();
    }
    return *this;
}

std::string write(const Value& v) {
    std::string out;
    Writer(out).value(v);
    return out;
}

}  // namespace orv::json
