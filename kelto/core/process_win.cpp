#include <windows.h>

#include <filesystem>
#include <string>

#include "kelto/process.hpp"

namespace kelto {

std::optional<std::filesystem::path> executable_path() {
    // GetModuleFileNameW truncates silently when the buffer is short; grow until the path fits.
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            return std::nullopt;
        }
        if (length < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(buffer);
        }
        if (buffer.size() >= 32768) {
            return std::nullopt;
        }
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace kelto
