#include "kelto/assets.hpp"

#include <algorithm>
#include <memory>

namespace kelto {

BuiltInAssets::BuiltInAssets(std::span<const AssetEntry> sorted_files,
                             std::vector<std::string> global_script_hashes,
                             const std::map<std::string, std::vector<std::string>>& page_script_hashes)
    : files_(sorted_files),
      global_script_hashes_(std::move(global_script_hashes)),
      page_script_hashes_(page_script_hashes.begin(), page_script_hashes.end()) {}

std::optional<std::span<const std::uint8_t>> BuiltInAssets::stored(std::string_view key) const {
    auto it = std::lower_bound(files_.begin(), files_.end(), key,
                               [](const AssetEntry& entry, std::string_view k) { return entry.key < k; });
    if (it == files_.end() || it->key != key) {
        return std::nullopt;
    }
    return it->brotli;
}

std::optional<std::vector<std::uint8_t>> BuiltInAssets::get(std::string_view key) const {
    auto bytes = stored(key);
    if (!bytes) {
        return std::nullopt;
    }
    return brotli_decompress(*bytes);
}

std::vector<std::string> BuiltInAssets::script_hashes_for(std::string_view page_key) const {
    std::vector<std::string> hashes = global_script_hashes_;
    if (auto it = page_script_hashes_.find(page_key); it != page_script_hashes_.end()) {
        hashes.insert(hashes.end(), it->second.begin(), it->second.end());
    }
    return hashes;
}

}  // namespace kelto
