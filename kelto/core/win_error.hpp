// The text of a Windows error code, as Windows words it, followed by "(os error N)".
#pragma once

#include <windows.h>

#include <string>

#include "kelto/wide.hpp"

namespace kelto::detail {

inline std::string error_text(DWORD code) {
    wchar_t* message = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    std::string text;
    if (length != 0 && message != nullptr) {
        text = from_wide(std::wstring_view(message, length));
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
            text.pop_back();
        }
    }
    if (message != nullptr) {
        LocalFree(message);
    }
    if (text.empty()) {
        text = "unknown error";
    }
    return text + " (os error " + std::to_string(code) + ")";
}

inline std::string last_error_text() {
    return error_text(GetLastError());
}

}  // namespace kelto::detail
