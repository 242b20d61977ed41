// Asset lookup and unpacking. The table itself is constant data written by the build.

#include "webshell/context.hpp"

#include <brotli/decode.h>

namespace webshell {

const Asset* AssetProvider::find(std::string_view key) const {
    if (seeds_.empty() || slots_.empty()) {
        return nullptr;
    }
    std::uint32_t bucket = hash(key, hash_key_) % seeds_.size();
    std::uint32_t slot = hash(key, seeds_[bucket]) % slots_.size();
    std::int32_t index = slots_[slot];
    if (index < 0 || static_cast<std::size_t>(index) >= assets_.size()) {
        return nullptr;
    }
    const Asset& asset = assets_[static_cast<std::size_t>(index)];
    return asset.key == key ? &asset : nullptr;
}

std::optional<std::string> AssetProvider::unpack(const Asset& asset) {
    std::string out(asset.size, '\0');
    std::size_t decoded = out.size();
    // An empty output buffer is still a valid place for an empty stream.
    auto* dst = reinterpret_cast<std::uint8_t*>(out.data());
    std::uint8_t dummy = 0;
    auto result = BrotliDecoderDecompress(asset.brotli.size(),
                                          reinterpret_cast<const std::uint8_t*>(asset.brotli.data()),
                                          &decoded, out.empty() ? &dummy : dst);
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.size) {
        return std::nullopt;
    }
    return out;
}

std::optional<std::string> AssetProvider::get(std::string_view key) const {
    const Asset* asset = find(key);
    if (asset == nullptr) {
        return std::nullopt;
    }
    return unpack(*asset);
}

std::vector<std::string_view> AssetProvider::hash_sources(std::string_view html_key) const {
    std::vector<std::string_view> out(every_page_.begin(), every_page_.end());
    if (const Asset* asset = find(html_key)) {
        out.insert(out.end(), asset->hash_sources.begin(), asset->hash_sources.end());
    }
    return out;
}

}  // namespace webshell
