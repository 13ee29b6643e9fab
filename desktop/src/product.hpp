// The program's fixed texts. The application identifier is not among them: it is the built-in
// configuration's, read from there (ShellHandle::config()).
#pragma once

#include <string_view>

namespace dovrenna {

inline constexpr std::string_view kProductName = "Dovrenna";
inline constexpr std::string_view kWindowLabel = "main";
inline constexpr std::string_view kWindowTitle = "Dovrenna \u2014 menad\u017cer logistyczny";
inline constexpr std::string_view kUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/149.0.0.0 "
    "Safari/537.36 DovrennaDesktop/1.0";
// The notification icon, a file beside the executable: the toast identity names it for Windows, and
// the notification facility shows it.
inline constexpr std::string_view kNotificationIconFile = "notif-logo.png";

// The built-in page that window `main` shows when the service cannot be reached.
inline constexpr std::string_view kOfflinePage = "/offline.html";

inline constexpr unsigned kInnerWidth = 1366;
inline constexpr unsigned kInnerHeight = 860;
inline constexpr unsigned kMinInnerWidth = 1024;
inline constexpr unsigned kMinInnerHeight = 640;

}  // namespace dovrenna
