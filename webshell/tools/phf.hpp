#pragma once
// Builds the perfect-hash table that the runtime's AssetProvider reads.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace webshell::tool {

struct HashTable {
    std::uint32_t hash_key = 0;          // picks each key's bucket
    std::vector<std::uint32_t> seeds;    // per bucket: the seed that places its keys
    std::vector<std::int32_t> slots;     // per slot: index into the keys, -1 when empty
};

// Keys must be distinct; nothing when they are not.
std::optional<HashTable> build_hash_table(const std::vector<std::string>& keys);

}  // namespace webshell::tool
