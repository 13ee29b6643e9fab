// Errors as values. Every failure that leaves a kelto function is an Error: what went wrong as a
// kind the caller can branch on, the operating system's code where there is one, and a message for
// people. OS errors are made in one place (from_errno, from_win32, from_hresult), so they read the
// same everywhere: "<what>: <the system's text> (os error N)".
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace kelto {

struct Error {
    enum class Kind {
        os,               // a system call failed; `code` holds errno, the Win32 error or the HRESULT
        runtime_missing,  // the web engine's runtime is not installed
        unavailable,      // a needed service of the platform is missing or refused (display, engine)
        invalid,          // input or configuration that cannot be used
        other,
    };

    Kind kind = Kind::other;
    std::int64_t code = 0;
    std::string message;

    friend bool operator==(const Error&, const Error&) = default;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(Error::Kind kind, std::string message) {
    return std::unexpected(Error{kind, 0, std::move(message)});
}

// "<what>: <the system's text for `code`> (os error N)"; `what` may be empty.
Error from_errno(int code, std::string_view what = {});
#ifdef _WIN32
Error from_win32(unsigned long code, std::string_view what = {});
Error from_hresult(long hr, std::string_view what = {});
// The last Win32 error of the calling thread.
Error last_win32_error(std::string_view what = {});
#endif

}  // namespace kelto
