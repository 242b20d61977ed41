#pragma once
// The JSON encoding of the daemon messages.
//
// A record type lists its fields once (`record_name` and `fields()`); reading and
// writing follow from that list: objects with the keys in declared order and every
// field written (null for an absent optional), read back from objects or from
// arrays with one element per field. A message type is a std::variant of variant
// types, each with a `name`: empty for a variant without data, a record for a
// variant with named fields, or a `data` member for one that wraps a record.

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "orvane/base/datetime.hpp"
#include "orvane/base/error.hpp"
#include "orvane/base/json.hpp"

namespace orv::desktop::ipc {

template <class T, class M>
struct FieldDef {
    std::string_view name;
    M T::*member;
    Result<M> (*read)(const json::Value&) = nullptr;  // instead of the reader of M
};

template <class T, class M>
constexpr FieldDef<T, M> field(std::string_view name, M T::*member) {
    return {name, member, nullptr};
}
template <class T, class M>
constexpr FieldDef<T, M> field(std::string_view name, M T::*member, Result<M> (*read)(const json::Value&)) {
    return {name, member, read};
}

// A variant's name as a template argument.
template <std::size_t N>
struct VariantName {
    char text[N]{};
    constexpr VariantName(const char (&s)[N]) {
        for (std::size_t i = 0; i < N; ++i) text[i] = s[i];
    }
    constexpr std::string_view view() const { return {text, N - 1}; }
};

// A variant without data.
template <VariantName N>
struct Unit {
    static constexpr std::string_view name = N.view();
};

// A variant that wraps one record.
template <VariantName N, class D>
struct Wraps {
    static constexpr std::string_view name = N.view();
    D data;
};

template <class T>
concept Record = requires {
    { T::record_name } -> std::convertible_to<std::string_view>;
    T::fields();
};

// A message type: a std::variant of variant types, with the message's name.
template <class T>
concept Message = requires {
    { T::message_name } -> std::convertible_to<std::string_view>;
    typename T::variant_type;
};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};

// A date-time field: a JSON string with an RFC 3339 date-time, converted to UTC.
Result<DateTime> read_date_time(const json::Value& v);
// Refuses (and removes) what was written from `start` on when a text was not UTF-8.
Result<void> check_encoded(std::string& out, std::size_t start);

template <class T>
Result<T> read_value(const json::Value& v);

template <Record T>
Result<T> read_record_value(const json::Value& v) {
    T out{};
    constexpr auto defs = T::fields();
    return [&]<std::size_t... I>(std::index_sequence<I...>) -> Result<T> {
        auto visit = [&](std::size_t index, const json::Value& item) -> Result<void> {
            Result<void> r;
            ((index == I ? (void)(r = [&]() -> Result<void> {
                 const auto& def = std::get<I>(defs);
                 using M = std::remove_cvref_t<decltype(out.*(def.member))>;
                 auto value = def.read ? def.read(item) : read_value<M>(item);
                 if (!value) return std::unexpected(value.error());
                 out.*(def.member) = std::move(*value);
                 return {};
             }())
                          : (void)0),
             ...);
            return r;
        };
        auto r = json::read_record(
            v, T::record_name,
            {json::Field{std::get<I>(defs).name,
                         !is_optional<std::remove_cvref_t<decltype(out.*(std::get<I>(defs).member))>>::value}...},
            visit);
        if (!r) return std::unexpected(r.error());
        return out;
    }(std::make_index_sequence<std::tuple_size_v<decltype(defs)>>{});
}

template <class T>
Result<T> read_value(const json::Value& v) {
    if constexpr (std::is_same_v<T, std::string>) {
        return json::read_string(v);
    } else if constexpr (std::is_same_v<T, std::uint32_t>) {
        return json::read_u32(v);
    } else if constexpr (std::is_same_v<T, std::uint16_t>) {
        return json::read_u16(v);
    } else if constexpr (std::is_same_v<T, DateTime>) {
        return read_date_time(v);
    } else if constexpr (is_optional<T>::value) {
        return json::read_optional(v, [](const json::Value& x) { return read_value<typename T::value_type>(x); });
    } else if constexpr (is_vector<T>::value) {
        if (v.type != json::Type::array) return std::unexpected(json::invalid_type(v, "a sequence"));
        T out;
        out.reserve(v.items.size());
        for (const auto& item : v.items) {
            auto e = read_value<typename T::value_type>(item);
            if (!e) return std::unexpected(e.error());
            out.push_back(std::move(*e));
        }
        return out;
    } else {
        static_assert(Record<T>, "no JSON reader for this type");
        return read_record_value<T>(v);
    }
}

template <class T>
void write_value(json::Writer& w, const T& value) {
    if constexpr (std::is_same_v<T, std::string>) {
        w.string(value);
    } else if constexpr (std::is_unsigned_v<T>) {
        w.unsigned_integer(value);
    } else if constexpr (std::is_same_v<T, DateTime>) {
        w.string(format_date_time(value));
    } else if constexpr (is_optional<T>::value) {
        w.optional(value, [](json::Writer& ww, const auto& x) { write_value(ww, x); });
    } else if constexpr (is_vector<T>::value) {
        w.begin_array();
        for (const auto& item : value) write_value(w, item);
        w.end_array();
    } else {
        static_assert(Record<T>, "no JSON writer for this type");
        w.begin_object();
        std::apply([&](const auto&... def) { ((w.key(def.name), write_value(w, value.*(def.member))), ...); },
                   T::fields());
        w.end_object();
    }
}

template <class V>
concept WrapsRecord = requires(V v) { v.data; };

template <class V>
constexpr bool variant_has_data = Record<V> || WrapsRecord<V>;

template <Message T>
Result<T> read_message(const json::Value& v) {
    return [&]<class... Vs>(std::type_identity<std::variant<Vs...>>) -> Result<T> {
        auto chosen = json::read_enum(v, T::message_name, {json::Variant{Vs::name, variant_has_data<Vs>}...});
        if (!chosen) return std::unexpected(chosen.error());
        Result<T> out = fail("no variant");
        std::size_t k = 0;
        ((k++ == chosen->index ? (void)(out = [&]() -> Result<T> {
              if constexpr (Record<Vs>) {
                  auto r = read_record_value<Vs>(*chosen->data);
                  if (!r) return std::unexpected(r.error());
                  return T{std::move(*r)};
              } else if constexpr (WrapsRecord<Vs>) {
                  auto r = read_value<decltype(Vs::data)>(*chosen->data);
                  if (!r) return std::unexpected(r.error());
                  return T{Vs{std::move(*r)}};
              } else {
                  return T{Vs{}};
              }
          }())
                               : (void)0),
         ...);
        return out;
    }(std::type_identity<typename T::variant_type>{});
}

template <Message T>
void write_message(json::Writer& w, const T& message) {
    std::visit(
        [&]<class V>(const V& variant) {
            if constexpr (Record<V>) {
                w.begin_object().key(V::name);
                write_value(w, variant);
                w.end_object();
            } else if constexpr (WrapsRecord<V>) {
                w.begin_object().key(V::name);
                write_value(w, variant.data);
                w.end_object();
            } else {
                w.string(V::name);
            }
        },
        static_cast<const typename T::variant_type&>(message));
}

// One message as compact JSON appended to `out`; refused when a text is not UTF-8.
template <Message T>
Result<void> encode_message(std::string& out, const T& message) {
    const std::size_t start = out.size();
    json::Writer w(out);
    write_message(w, message);
    return check_encoded(out, start);
}

// One message from a whole line (white space around the value allowed).
template <Message T>
Result<T> decode_message(std::string_view line) {
    auto v = json::parse(line);
    if (!v) return std::unexpected(v.error());
    return read_message<T>(*v);
}

// The name of the variant that a message holds.
template <Message T>
std::string_view variant_name(const T& message) {
    return std::visit([]<class V>(const V&) { return V::name; },
                      static_cast<const typename T::variant_type&>(message));
}

}  // namespace orv::desktop::ipc
