// Any request path under the internal origin ends in a file of the built-in table.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "asset_server.hpp"
#include "kelto/generated.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const kelto::BuiltInAssets assets = kelto::generated::built_in_assets();
    const std::string key =
        kelto::asset_key_for_path(std::string_view(reinterpret_cast<const char*>(data), size), assets);
    if (!assets.stored(key)) {
        std::abort();
    }
    return 0;
}
