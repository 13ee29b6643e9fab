#pragma once

#include <string>

namespace dovrenna {

// One notification the page asked for: owned UTF-8 texts.
struct NotifyRequest {
    std::string title;
    std::string body;
    friend bool operator==(const NotifyRequest&, const NotifyRequest&) = default;
};

}  // namespace dovrenna
