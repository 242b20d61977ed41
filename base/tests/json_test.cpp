/*
 * Checks the JSON layer from raw text to typed values and back to text. parse builds a tree of
 * Value nodes that keeps members in source order and numbers as their literal text. canonical, the
 * read functions, read_record and read_enum work on that tree, while write and Writer produce
 * compact output. Parsing judges form alone, so errors of type, range or lone surrogates appear
 * only when a value is read. Errors come back in a Result with a line and column in the message,
 * and many tests compare that message whole.
 */
#include "orvane/base/json.hpp"

#include <gtest/gtest.h>

namespace orv::json {
namespace {

// An input and the complete error text it must give, position included. The record tests share
// this type.
struct ParseFailure {
    std::string input;
    std::string message;
};

TEST(JsonParse, RefusesWhatIsNotExactlyOneValue) {
    const ParseFailure cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"  \n ", "EOF while parsing a value at line 2 column 1"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {"{} {}", "trailing characters at line 1 column 4"},
        {"1 2", "trailing characters at line 1 column 3"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"01", "invalid number at line 1 column 2"},
        {"1.", "invalid number at line 1 column 2"},
        {"-", "invalid number at line 1 column 1"},
        {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"\xFF\"", "invalid unicode code point at line 1 column 2"},
        {"\"\\ud8\"", "invalid escape at line 1 column 6"},
        {"\"\\x\"", "invalid escape at line 1 column 3"},
        {"nul", "expected ident at line 1 column 3"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"[\n  1,\n  ?]", "expected value at line 3 column 3"},
    };
    for (const auto& c : cases) {
        auto r = parse(c.input);
        ASSERT_FALSE(r.has_value()) << c.input;
        EXPECT_EQ(r.error().full(), c.message) << testing::PrintToString(c.input);
    }
}

TEST(JsonParse, DeepNestingIsRefusedNotACrash) {
    // The parser has to limit the depth itself, because recursing through 100'000 open brackets
    // could exhaust the stack. The limit's value is left open here; the error only has to name it.
    const std::string deep(100000, '[');
    auto r = parse(deep);
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().message().find("recursion limit exceeded"), std::string::npos);
}

TEST(JsonParse, DecodesEscapesAndKeepsMembersInOrder) {
    auto v = parse(" {\"b\":\"\\u00e9\\ud83d\\ude00\\n\\/\",\"a\":[true,false,null,-12]} \r\n\t").value();
    ASSERT_EQ(v.type, Type::object);
    ASSERT_EQ(v.members.size(), 2u);
    EXPECT_EQ(v.members[0].key, "b");
    EXPECT_EQ(v.members[0].value.text, "\xC3\xA9\xF0\x9F\x98\x80\n/");
    EXPECT_EQ(v.members[1].value.items.size(), 4u);
    // A number is kept as written, which lets the integer readers tell 8000.0 from 8000 later.
    EXPECT_EQ(v.members[1].value.items[3].text, "-12");
}

TEST(JsonCanonical, SortsKeysByBytesAndKeepsLastOfRepeated) {
    // parse lets the repeated b through and canonical settles it in favour of the later value, 3.
    // Upper-case B sorts before a because bytes are compared, 0x42 against 0x61. The nested object
    // is sorted as well.
    auto v = canonical(parse(R"({"b":1,"a":{"y":1,"x":2},"b":3,"B":0})").value());
    EXPECT_EQ(write(v), R"({"B":0,"a":{"x":2,"y":1},"b":3})");
}

// A literal and which integer readers take it. It is parsed first, so it must be valid JSON even
// where both readers refuse it.
struct IntCase {
    std::string literal;
    bool i64_ok;
    bool u16_ok;
};

TEST(JsonIntegers, OnlyIntegerLiteralsWithinRange) {
    // The spelling decides, not the value: 8000.0 and 8e3 are whole numbers and still refused, and
    // so is -0. Around the limits there is one literal just inside and one just past, such as
    // 65535 and 65536.
    const IntCase cases[] = {
        {"0", true, true},
        {"-1", true, false},
        {"65535", true, true},
        {"65536", true, false},
        {"-0", false, false},
        {"8000.0", false, false},
        {"8e3", false, false},
        {"9223372036854775807", true, false},
        {"9223372036854775808", false, false},
        {"-9223372036854775808", true, false},
        {"-9223372036854775809", false, false},
        {"\"8000\"", false, false},
        {"true", false, false},
        {"null", false, false},
    };
    for (const auto& c : cases) {
        const Value v = parse(c.literal).value();
        EXPECT_EQ(read_i64(v).has_value(), c.i64_ok) << c.literal;
        EXPECT_EQ(read_u16(v).has_value(), c.u16_ok) << c.literal;
    }
    // The magnitude of INT64_MIN is one more than INT64_MAX, so reading the digits as a positive
    // number and negating them afterwards would overflow.
    EXPECT_EQ(read_i64(parse("-9223372036854775808").value()).value(), INT64_MIN);
    EXPECT_FALSE(read_nonzero_u16(parse("0").value()).has_value());
    EXPECT_EQ(read_nonzero_u16(parse("1").value()).value(), 1);
    EXPECT_EQ(read_u32(parse("4294967295").value()).value(), 4294967295u);
    EXPECT_FALSE(read_u32(parse("4294967296").value()).has_value());
    EXPECT_EQ(read_i64(parse("8000.0").value()).error().full(),
              "invalid type: floating point `8000.0`, expected i64 at line 1 column 1");
}

// The target of read_pair. name ends up empty both when the field is missing and when it is null.
struct Pair {
    std::optional<std::string> name;
    std::int64_t count = 0;
};

// Parses the text and lets read_record hand over the known fields one at a time. An error from
// either step, or from the lambda, reaches the caller unchanged.
Result<Pair> read_pair(std::string_view text) {
    auto v = parse(text);
    if (!v) return std::unexpected(v.error());
    Pair p;
    // k is the place in the field list given here, not in the document, so the branches must
    // follow the order of that list. The flag makes count required in the object form; the array
    // form needs both elements regardless.
    auto r = read_record(*v, "Pair", {{"name"}, {"count", true}}, [&](std::size_t k, const Value& f) -> Result<void> {
        if (k == 0) {
            // read_optional turns null into an empty optional and leaves other values to
            // read_string.
            auto s = read_optional(f, read_string);
            if (!s) return std::unexpected(s.error());
            p.name = *s;
        } else {
            auto n = read_i64(f);
            if (!n) return std::unexpected(n.error());
            p.count = *n;
        }
        return {};
    });
    if (!r) return std::unexpected(r.error());
    return p;
}

TEST(JsonRecords, ObjectAndArrayForms) {
    // Field names match by exact case, so NAME is an unknown field and is skipped in the same way
    // as extra.
    auto a = read_pair(R"({"count":3,"extra":{"deep":[1,{}]},"NAME":"x"})").value();
    EXPECT_FALSE(a.name.has_value());
    EXPECT_EQ(a.count, 3);
    auto b = read_pair(R"(["n",4])").value();
    EXPECT_EQ(b.name, "n");
    auto c = read_pair(R"({"name":null,"count":1})").value();
    EXPECT_FALSE(c.name.has_value());

    // A duplicate is refused even if the first value was null, and its column is that of the
    // second key's opening quote. The trailing comma sits in a field that would be skipped, but it
    // fails anyway because the whole text is parsed before fields are picked.
    const ParseFailure failures[] = {
        {R"({"count":1,"count":2})", "duplicate field `count` at line 1 column 12"},
        {R"({"name":null,"name":"x","count":1})", "duplicate field `name` at line 1 column 14"},
        {R"({"name":"x"})", "missing field `count` at line 1 column 1"},
        {R"(["x"])", "invalid length 1, expected struct Pair with 2 elements at line 1 column 1"},
        {R"(["x",1,2])", "trailing characters at line 1 column 8"},
        {R"(null)", "invalid type: null, expected struct Pair at line 1 column 1"},
        {R"("s")", "invalid type: string \"s\", expected struct Pair at line 1 column 1"},
        {R"({"count":1,"other":[1,]})", "trailing comma at line 1 column 23"},
        {R"({"count":null})", "invalid type: null, expected i64 at line 1 column 10"},
    };
    for (const auto& f : failures) {
        auto r = read_pair(f.input);
        ASSERT_FALSE(r.has_value()) << f.input;
        EXPECT_EQ(r.error().full(), f.message) << f.input;
    }
}

// An escaped lone surrogate is well-formed JSON but no text: a value that is skipped
// may hold one, a value read as text may not.
TEST(JsonRecords, SkippedValuesNeedOnlyBeWellFormed) {
    struct Case {
        std::string input;
        std::optional<std::string> name;  // when read
        std::string error;                // empty: read
    };
    const Case cases[] = {
        {R"({"note":"\ud800","count":1})", std::nullopt, ""},
        {R"({"count":1,"note":"\udc00"})", std::nullopt, ""},
        {R"({"count":1,"note":["a\ud800b",{"k\udfff":"\ud800\u0041"}],"name":"n"})", "n", ""},
        {R"({"count":1,"\u006eame":"\ud83d\ude00"})", "\xF0\x9F\x98\x80", ""},
        // read as text: refused where the whole-document check used to refuse it
        {R"({"name":"\ud800","count":1})", {}, "lone leading surrogate in hex escape at line 1 column 16"},
        {R"({"name":"\udc00","count":1})", {}, "lone trailing surrogate in hex escape at line 1 column 16"},
        {R"({"name":"a\ud800\u0041","count":1})", {}, "lone leading surrogate in hex escape at line 1 column 23"},
        {R"({"name":"\ud800\ud800\udc00","count":1})", {}, "lone leading surrogate in hex escape at line 1 column 22"},
        {R"(["\udbff",1])", {}, "lone leading surrogate in hex escape at line 1 column 9"},
        {R"({"count":"\ud800"})", {}, "lone leading surrogate in hex escape at line 1 column 17"},
        {R"({"\ud800":1,"count":1})", {}, "lone leading surrogate in hex escape at line 1 column 9"},
        {"{\"count\":1,\n \"name\":\"\\udc00\"}", {}, "lone trailing surrogate in hex escape at line 2 column 16"},
        // a skipped value must still be well-formed
        {R"({"count":1,"note":"\ud80"})", {}, "invalid escape at line 1 column 25"},
        {R"({"count":1,"note":"\ud800\uZZZZ"})", {}, "invalid escape at line 1 column 28"},
    };
    // EXPECT with continue, rather than ASSERT, means that a failing case skips only its own
    // remaining checks and the other cases still run.
    for (const auto& c : cases) {
        auto r = read_pair(c.input);
        if (c.error.empty()) {
            EXPECT_TRUE(r.has_value()) << c.input << ": " << r.error().full();
            if (!r) continue;
            EXPECT_EQ(r->name, c.name) << c.input;
            EXPECT_EQ(r->count, 1) << c.input;
        } else {
            EXPECT_FALSE(r.has_value()) << c.input;
            if (r) continue;
            EXPECT_EQ(r.error().full(), c.error) << c.input;
        }
    }
    // parse must succeed here and read_string must refuse, so the parsed Value still has to carry
    // the position of the escape.
    EXPECT_EQ(read_string(parse(R"("\ud800")").value()).error().full(),
              "lone leading surrogate in hex escape at line 1 column 8");
}

TEST(JsonRecords, LengthErrorCountsElementsInTheSingular) {
    const auto one = [](std::string_view text) {
        // A list of one field brings out the singular. The callback accepts any value, so [null]
        // passes and only the length can be wrong.
        return read_record(parse(text).value(), "One", {{"only"}}, [](std::size_t, const Value&) -> Result<void> { return {}; });
    };
    EXPECT_TRUE(one("[null]").has_value());
    EXPECT_EQ(one("[]").error().full(), "invalid length 0, expected struct One with 1 element at line 1 column 1");
    EXPECT_EQ(read_pair("[]").error().full(), "invalid length 0, expected struct Pair with 2 elements at line 1 column 1");
}

TEST(JsonEnums, ExternallyTagged) {
    // The choice points into the parsed value, which must outlive it.
    Value parsed;
    // Each call overwrites parsed, which ends the life of the tree an earlier choice points into.
    // Use the data pointer before choosing again.
    const auto choose = [&parsed](std::string_view text) {
        parsed = parse(text).value();
        // The index follows this list: 0 for Ping, 1 for Status. The flag marks a variant that
        // carries data and is written as an object with one member, so the bare word Status is
        // refused, and so is an object with two tags.
        return read_enum(parsed, "Message", {{"Ping"}, {"Status", true}});
    };
    EXPECT_EQ(choose(R"("Ping")").value().index, 0u);
    auto s = choose(R"({"Status":{"pid":1}})").value();
    EXPECT_EQ(s.index, 1u);
    ASSERT_NE(s.data, nullptr);
    EXPECT_EQ(s.data->type, Type::object);
    EXPECT_FALSE(choose(R"("ping")").has_value());
    EXPECT_FALSE(choose(R"("Status")").has_value());
    EXPECT_FALSE(choose(R"({"Status":{},"Ping":null})").has_value());
    EXPECT_FALSE(choose(R"(["Ping"])").has_value());
    EXPECT_FALSE(choose(R"(7)").has_value());
    EXPECT_EQ(choose(R"("Pong")").error().full(),
              "unknown variant `Pong`, expected one of `Ping`, `Status` at line 1 column 1");
    // A tag is read as text.
    EXPECT_EQ(choose(R"("Ping\udc00")").error().full(), "lone trailing surrogate in hex escape at line 1 column 12");
    EXPECT_EQ(choose(R"({"\ud800":1})").error().full(), "lone leading surrogate in hex escape at line 1 column 9");
}

TEST(JsonWriter, CompactWithShortAndHexEscapes) {
    std::string out;
    Writer w(out);
    // The writer appends to out and places commas and colons itself. The caller gives a key before
    // each member's value and closes what it opened, innermost first.
    w.begin_object()
        .key("s").string("q\"b\\\b\t\n\f\r\x01\x1f\xC3\xA9/")
        .key("n").integer(-5)
        .key("a").begin_array().null().boolean(true).unsigned_integer(7).end_array()
        .key("o").begin_object().end_object()
        .end_object();
    EXPECT_EQ(out, R"({"s":"q\"b\\\b\t\n\f\r\u0001\u001f)" "\xC3\xA9" R"(/","n":-5,"a":[null,true,7],"o":{}})");
}

}  // namespace
}  // namespace orv::json
