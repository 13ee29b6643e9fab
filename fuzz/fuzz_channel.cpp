// Arbitrary text as a web message of the Windows call channel.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "channel_message.hpp"
#include "kelto/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view json(reinterpret_cast<const char*>(data), size);
    const auto message = kelto::parse_channel_message(json);
    if (!message) {
        return 0;
    }
    // Whatever was accepted is valid text, and its reply is well-formed enough to parse back its id.
    if (kelto::utf8_with_replacement(message->call.name) != message->call.name) {
        std::abort();
    }
    for (const auto& [name, value] : message->call.args) {
        if (kelto::utf8_with_replacement(name) != name) {
            std::abort();
        }
    }
    const std::string reply = kelto::channel_reply(message->id, std::unexpected(message->call.name));
    if (!reply.starts_with("{\"id\":") || !reply.ends_with("}")) {
        std::abort();
    }
    return 0;
}
