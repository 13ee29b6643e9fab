#include <cstring>
#include <string>

#include "kelto/error.hpp"

namespace kelto {

Error from_errno(int code, std::string_view what) {
    std::string message(what);
    if (!message.empty()) {
        message += ": ";
    }
    message += std::strerror(code);
    message += " (os error " + std::to_string(code) + ")";
    return Error{Error::Kind::os, code, std::move(message)};
}

}  // namespace kelto
