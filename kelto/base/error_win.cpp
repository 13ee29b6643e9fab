#include <windows.h>

#include <string>

#include "kelto/error.hpp"
#include "kelto/handle.hpp"
#include "wide.hpp"

namespace kelto {
namespace {

struct LocalFreeCall {
    void operator()(wchar_t* memory) const { LocalFree(memory); }
};

// Windows' own wording for `code`, without the line break FormatMessage ends it with.
std::string system_text(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    const unique_handle<wchar_t*, LocalFreeCall> owned(buffer);
    std::string text;
    if (length != 0 && buffer != nullptr) {
        text = from_wide(std::wstring_view(buffer, length));
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
            text.pop_back();
        }
    }
    return text.empty() ? std::string("unknown error") : text;
}

Error os_error(DWORD code, std::int64_t stored, std::string_view what) {
    std::string message(what);
    if (!message.empty()) {
        message += ": ";
    }
    message += system_text(code) + " (os error " + std::to_string(code) + ")";
    return Error{Error::Kind::os, stored, std::move(message)};
}

}  // namespace

Error from_win32(unsigned long code, std::string_view what) {
    return os_error(static_cast<DWORD>(code), static_cast<std::int64_t>(code), what);
}

Error from_hresult(long hr, std::string_view what) {
    // FormatMessage knows the HRESULTs of the system; the number is shown as the unsigned value.
    return os_error(static_cast<DWORD>(hr), hr, what);
}

Error last_win32_error(std::string_view what) {
    return from_win32(GetLastError(), what);
}

}  // namespace kelto
