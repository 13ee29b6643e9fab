// The messages of the internal call channel where the engine carries them as JSON (WebView2's web
// messages): {"id": <number>, "cmd": "<command>", "args": {<name>: <null|bool|number|string|[string]>}}.
// Pure, so that tests and fuzzers reach it directly.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kelto/commands.hpp"

namespace kelto {

struct ChannelMessage {
    double id = 0;
    CommandCall call;
};

// Nothing when the text is not such a message (other shapes, nested objects, broken JSON).
std::optional<ChannelMessage> parse_channel_message(std::string_view json);

// The reply to message `id`: {"id":..,"ok":true,"value":<result>} or {"id":..,"ok":false,"error":".."}.
std::string channel_reply(double id, const CommandResult& result);

}  // namespace kelto
