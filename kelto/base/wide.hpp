// Text for the wide-character calls of Windows, where wchar_t holds one UTF-16 code unit.
#pragma once

#include <string>
#include <string_view>

#include "kelto/text.hpp"

namespace kelto {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "wide text is UTF-16 only on Windows");

// UTF-8 to UTF-16 (invalid sequences become U+FFFD).
inline std::wstring to_wide(std::string_view utf8) {
    const std::u16string utf16 = utf8_to_utf16(utf8);
    return {utf16.begin(), utf16.end()};
}

// UTF-16 to UTF-8, every unpaired surrogate replaced by U+FFFD.
inline std::string from_wide(std::wstring_view utf16) {
    return utf16_to_utf8_lossy(
        std::u16string_view(reinterpret_cast<const char16_t*>(utf16.data()), utf16.size()));
}

}  // namespace kelto
