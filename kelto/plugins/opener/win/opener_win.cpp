#include <windows.h>
// windows.h first: shellapi.h relies on its types.
#include <shellapi.h>

#include "kelto/opener.hpp"
#include "kelto/text.hpp"

namespace kelto {

bool open_with_default_handler(const std::string& url) {
    const std::u16string utf16 = utf8_to_utf16(url);
    const std::wstring target(utf16.begin(), utf16.end());
    // ShellExecute reports success with a value above 32.
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    return result > 32;
}

}  // namespace kelto
