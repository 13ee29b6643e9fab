#include <gtest/gtest.h>

#include "kelto/command_line.hpp"
#include "kelto/text.hpp"
#include "toast_identity/toast_identity.hpp"

namespace {

TEST(ToastIdentity, RegExeComesFromSystemRoot) {
    EXPECT_EQ(dovrenna::reg_exe_path(std::nullopt), "C:\\Windows\\System32\\reg.exe");
    EXPECT_EQ(dovrenna::reg_exe_path("D:\\WINNT"), "D:\\WINNT\\System32\\reg.exe");
}

TEST(ToastIdentity, TheTwoRunsAndTheirCommandLines) {
    const std::string key = "HKCU\\SOFTWARE\\Classes\\AppUserModelId\\pl.kestrelgames.dovrenna";
    EXPECT_EQ(
        dovrenna::display_name_arguments("pl.kestrelgames.dovrenna"),
        (std::vector<std::string>{"add", key, "/v", "DisplayName", "/t", "REG_SZ", "/d", "Dovrenna", "/f"}));
    const std::string icon = "C:\\Program Files\\Dovrenna\\notif-logo.png";
    const auto arguments = dovrenna::icon_arguments("pl.kestrelgames.dovrenna", icon);
    EXPECT_EQ(arguments,
              (std::vector<std::string>{"add", key, "/v", "IconUri", "/t", "REG_SZ", "/d", icon, "/f"}));
    // The path with spaces reaches reg.exe as one argument.
    const std::string line = kelto::join_windows_command_line("C:\\Windows\\System32\\reg.exe", arguments);
    EXPECT_NE(line.find(" \"C:\\Program Files\\Dovrenna\\notif-logo.png\" /f"), std::string::npos) << line;
    EXPECT_EQ(kelto::split_windows_arguments(line.substr(line.find(' ') + 1)), arguments);
}

TEST(ToastIdentity, IconPathBesideTheExecutable) {
    EXPECT_EQ(dovrenna::icon_path_beside("C:\\Program Files\\Dovrenna\\dovrenna-desktop.exe"),
              "C:\\Program Files\\Dovrenna\\notif-logo.png");
    EXPECT_EQ(dovrenna::icon_path_beside("C:\\dovrenna-desktop.exe"), "C:\\notif-logo.png");
    EXPECT_EQ(dovrenna::icon_path_beside("\\\\server\\share\\app.exe"), "\\\\server\\share\\notif-logo.png");
    EXPECT_EQ(dovrenna::icon_path_beside("dovrenna-desktop.exe"), std::nullopt);
}

TEST(ToastIdentity, Utf16TextWithUnpairedSurrogates) {
    EXPECT_EQ(kelto::utf16_to_utf8_lossy(u"C:\\Gra\u017c"), "C:\\Gra\u017c");
    EXPECT_EQ(kelto::utf16_to_utf8_lossy(u"\U0001F69A"), "\U0001F69A");
    const char16_t lone_high[] = {u'a', 0xD83D, u'b', 0};
    const char16_t lone_low[] = {0xDE9A, 0};
    const char16_t reversed[] = {0xDE9A, 0xD83D, 0};
    EXPECT_EQ(kelto::utf16_to_utf8_lossy(lone_high), "a\uFFFDb");
    EXPECT_EQ(kelto::utf16_to_utf8_lossy(lone_low), "\uFFFD");
    EXPECT_EQ(kelto::utf16_to_utf8_lossy(reversed), "\uFFFD\uFFFD");
}

TEST(ToastIdentity, Utf8ToUtf16ForWideCalls) {
    // One case per encoded length, a surrogate pair, and invalid bytes that become one U+FFFD each.
    EXPECT_EQ(kelto::utf8_to_utf16("Dovrenna \u2014 menad\u017cer \U0001F69A"),
              u"Dovrenna \u2014 menad\u017cer \U0001F69A");
    EXPECT_EQ(kelto::utf8_to_utf16("a\xFF"
                                   "b\xE2\x9C"),
              u"a\uFFFDb\uFFFD");
    EXPECT_EQ(kelto::utf8_to_utf16(""), u"");
    for (const char* text : {"C:\\Program Files\\Dovrenna", "\u017c\U0001F69A\u2713"}) {
        EXPECT_EQ(kelto::utf16_to_utf8_lossy(kelto::utf8_to_utf16(text)), text);
    }
}

}  // namespace
