#pragma once
// Strict JSON: one reader shared by every part of the system, and a compact writer.
//
// `parse` turns bytes into a tree whose nodes know where they began. The typed
// readers below check types, ranges and record shapes on that tree and name the
// line and column of the fault in their errors.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvane/base/error.hpp"

namespace orv::json {

struct Position {
    std::size_t line = 1;
    std::size_t column = 0;
};

enum class Type { null, boolean, number, string, array, object };

struct Member;

// A string that is well-formed JSON but no text: it holds an escaped lone surrogate
// ("\ud800"). Only a value that is skipped may hold one; every reader of text refuses it.
struct TextFault {
    Position where;               // where the reader met the surrogate
    std::string_view complaint;   // a literal of the reader
};

struct Value {
    Type type = Type::null;
    Position position;           // where the value begins
    bool boolean = false;
    std::string text;            // a string's decoded text (U+FFFD for a lone surrogate), or a number's literal
    std::optional<TextFault> fault;  // the first lone surrogate of a string
    std::vector<Value> items;    // array elements
    std::vector<Member> members; // object members, in the order written

    bool is_null() const { return type == Type::null; }
    // The last member with this key, or nullptr.
    const Value* find(std::string_view key) const;
};

struct Member {
    std::string key;
    Position key_position;
    Value value;
    std::optional<TextFault> key_fault;  // as for a string value
};

// Reads exactly one JSON value: no byte-order mark, nothing but white space
// (space, tab, LF, CR) around it, strings in valid UTF-8. An escaped lone surrogate
// is well-formed here and is refused only where the string is read (see TextFault).
Result<Value> parse(std::string_view bytes);

// An error of the reader: the complaint, then " at line L column C".
Error error_at(Position where, std::string_view complaint);
// "invalid type: <what the value is>, expected <expected>" at the value; for a string
// that is no text, its fault.
Error invalid_type(const Value& v, std::string_view expected);

// Generic values (command arguments): object keys in byte order, and a repeated
// key keeps its last value. Applied to every nested object.
Value canonical(Value v);

// ---- typed readers ----
// Each reads the value as the field it fills: a string that is no text is refused
// wherever its text would be used (a text field, a key of a record, an enum's tag).

Result<std::string> read_string(const Value& v);
Result<bool> read_bool(const Value& v);
Result<std::int64_t> read_i64(const Value& v);
Result<std::uint32_t> read_u32(const Value& v);
Result<std::uint16_t> read_u16(const Value& v);
Result<std::uint16_t> read_nonzero_u16(const Value& v);

// null reads as absent; anything else goes to `read`.
template <class F>
auto read_optional(const Value& v, F read) -> Result<std::optional<typename decltype(read(v))::value_type>> {
    using T = typename decltype(read(v))::value_type;
    if (v.is_null()) return std::optional<T>{};
    auto r = read(v);
    if (!r) return std::unexpected(r.error());
    return std::optional<T>(std::move(*r));
}

struct Field {
    std::string_view name;
    bool required = false;
};

using FieldVisitor = std::function<Result<void>(std::size_t index, const Value& value)>;

// Reads a record named `name` ("DesktopConfigLayer") from an object or from an
// array with exactly one element per field. In object form keys match byte for
// byte, unknown keys are skipped with their values (which need only be well-formed),
// a repeated key is refused and a missing required field is refused. `visit` sees
// each field that is given, null included.
Result<void> read_record(const Value& v, std::string_view name, std::initializer_list<Field> fields,
                         const FieldVisitor& visit);

struct Variant {
    std::string_view name;
    bool has_data = false;
};

struct Chosen {
    std::size_t index = 0;
    const Value* data = nullptr;  // the variant's data, nullptr for a unit variant
};

// Externally tagged enumerations: a unit variant as a string, a variant with data
// as an object with exactly one key.
Result<Chosen> read_enum(const Value& v, std::string_view name, std::initializer_list<Variant> variants);

// ---- writer ----

// Appends `s` (valid UTF-8) as a JSON string.
void write_string(std::string& out, std::string_view s);

// Compact writer: no white space; commas placed for the caller.
class Writer {
public:
    explicit Writer(std::string& out) : out_(out) {}

    Writer& null();
    Writer& boolean(bool b);
    Writer& integer(std::int64_t n);
    Writer& unsigned_integer(std::uint64_t n);
    Writer& string(std::string_view s);
    Writer& raw(std::string_view json);  // an already written value
    Writer& value(const Value& v);
    Writer& begin_object();
    Writer& key(std::string_view k);
    Writer& end_object();
    Writer& begin_array();
    Writer& end_array();

    template <class T, class F>
    Writer& optional(const std::optional<T>& o, F write) {
        if (o) write(*this, *o); else null();
        return *this;
    }

private:
    void before_value();
    std::string& out_;
    std::vector<bool> first_;
    bool after_key_ = false;
};

std::string write(const Value& v);

}  // namespace orv::json
