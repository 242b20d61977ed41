#pragma once
// Layered settings: up to three layer files and the caller's own layers, merged
// over built-in defaults. The loader knows the layer record only through a traits
// type that supplies
//     using Layer = ...;
//     static Layer builtin_defaults();
//     static void merge_layer(Layer& lower, const Layer& upper);
//     static Result<Layer> parse_config_layer(std::string_view bytes);

#include <concepts>
#include <optional>
#include <string>
#include <string_view>

#include <asio.hpp>

#include "orvane/base/error.hpp"
#include "orvane/base/runtime.hpp"
#include "orvane/platform/path.hpp"

namespace orv::layered_config {

using platform::Utf8Path;

template <class T>
concept LayerTraits = requires(typename T::Layer& lower, const typename T::Layer& upper, std::string_view bytes) {
    { T::builtin_defaults() } -> std::same_as<typename T::Layer>;
    T::merge_layer(lower, upper);
    { T::parse_config_layer(bytes) } -> std::same_as<Result<typename T::Layer>>;
};

// The three layer files.
struct SettingsFiles {
    Utf8Path default_path;  // machine-wide defaults
    Utf8Path managed_path;  // machine-wide, fixed by the administrator; wins over everything
    Utf8Path user_path;     // the user's own
};

// The whole file on the blocking pool. A file (or folder of its path) that does not
// exist is nullopt; any other failure is "Unable to read <path>" over the system's error.
asio::awaitable<Result<std::optional<std::string>>> read_layer_bytes(asio::thread_pool& blocking, Utf8Path path);

// One layer file: absent when it does not exist; a failed read or parse is
// "Unable to read <path>" over its cause.
template <LayerTraits T>
asio::awaitable<Result<std::optional<typename T::Layer>>> read_layer_file(asio::thread_pool& blocking, Utf8Path path) {
    using Layer = typename T::Layer;
    auto bytes = co_await read_layer_bytes(blocking, path);
    if (!bytes) co_return std::unexpected(bytes.error());
    if (!*bytes) co_return std::optional<Layer>{};
    auto layer = T::parse_config_layer(**bytes);
    if (!layer) co_return fail("Unable to read " + path.str(), layer.error());
    co_return std::optional<Layer>(std::move(*layer));
}

// Reads the default, user and managed files in turn (the first failure ends the
// load) and merges, lowest first: built-in defaults, default file, user file,
// `env_layer`, `extra`, managed file.
template <LayerTraits T>
asio::awaitable<Result<typename T::Layer>> load_config_layers(asio::thread_pool& blocking, SettingsFiles files,
                                                              typename T::Layer env_layer,
                                                              std::optional<typename T::Layer> extra) {
    auto defaults = co_await read_layer_file<T>(blocking, files.default_path);
    if (!defaults) co_return std::unexpected(defaults.error());
    auto user = co_await read_layer_file<T>(blocking, files.user_path);
    if (!user) co_return std::unexpected(user.error());
    auto managed = co_await read_layer_file<T>(blocking, files.managed_path);
    if (!managed) co_return std::unexpected(managed.error());

    auto merged = T::builtin_defaults();
    for (const auto* layer : {&*defaults, &*user})
        if (*layer) T::merge_layer(merged, **layer);
    T::merge_layer(merged, env_layer);
    if (extra) T::merge_layer(merged, *extra);
    if (*managed) T::merge_layer(merged, **managed);
    co_return merged;
}

}  // namespace orv::layered_config
