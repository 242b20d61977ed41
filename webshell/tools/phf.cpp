#include "phf.hpp"

#include <algorithm>
#include <numeric>
#include <set>

#include "webshell/context.hpp"

namespace webshell::tool {

namespace {

// Hash and displace: keys are grouped into buckets by the hash key; the largest buckets
// are placed first, each with the first seed that sends all its keys to free slots.
std::optional<HashTable> try_build(const std::vector<std::string>& keys, std::uint32_t hash_key) {
    const std::size_t n = keys.size();
    HashTable t;
    t.hash_key = hash_key;
    t.seeds.assign(std::max<std::size_t>(1, (n + 2) / 3), 0);
    t.slots.assign(std::max<std::size_t>(1, n + n / 4), -1);
    std::vector<std::vector<std::size_t>> buckets(t.seeds.size());
    for (std::size_t k = 0; k < n; ++k) {
        buckets[AssetProvider::hash(keys[k], hash_key) % buckets.size()].push_back(k);
    }
    std::vector<std::size_t> order(buckets.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return buckets[a].size() > buckets[b].size(); });
    std::vector<std::size_t> placed;
    for (std::size_t b : order) {
        if (buckets[b].empty()) {
            break;
        }
        bool done = false;
        for (std::uint32_t seed = 1; seed < 100000 && !done; ++seed) {
            placed.clear();
            done = true;
            for (std::size_t k : buckets[b]) {
                std::size_t slot = AssetProvider::hash(keys[k], seed) % t.slots.size();
                if (t.slots[slot] >= 0 || std::find(placed.begin(), placed.end(), slot) != placed.end()) {
                    done = false;
                    break;
                }
                placed.push_back(slot);
            }
            if (done) {
                t.seeds[b] = seed;
                for (std::size_t j = 0; j < placed.size(); ++j) {
                    t.slots[placed[j]] = static_cast<std::int32_t>(buckets[b][j]);
                }
            }
        }
        if (!done) {
            return std::nullopt;
        }
    }
    return t;
}

}  // namespace

std::optional<HashTable> build_hash_table(const std::vector<std::string>& keys) {
    if (std::set<std::string>(keys.begin(), keys.end()).size() != keys.size()) {
        return std::nullopt;
    }
    // A fixed start keeps the output the same from build to build.
    for (std::uint32_t hash_key = 0x5eed; hash_key < 0x5eed + 1000; ++hash_key) {
        if (auto t = try_build(keys, hash_key)) {
            return t;
        }
    }
    return std::nullopt;
}

}  // namespace webshell::tool
