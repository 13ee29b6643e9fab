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

// The handler of the notifications' URI scheme: its name, its marker, the program's icon, and a
// command that starts this very executable with the URI as one argument.
TEST(ToastIdentity, SchemeHandlerValues) {
    struct Case {
        std::string identifier;
        std::string exe;
        std::vector<dovrenna::SchemeValue> values;
    };
    const std::vector<Case> cases = {
        {"pl.kestrelgames.dovrenna",
         "C:\\Users\\Gra\u017c\\AppData\\Local\\Programs\\Dovrenna\\dovrenna-desktop.exe",
         {{"Software\\Classes\\pl.kestrelgames.dovrenna", "", "URL:Dovrenna"},
          {"Software\\Classes\\pl.kestrelgames.dovrenna", "URL Protocol", ""},
          {"Software\\Classes\\pl.kestrelgames.dovrenna\\DefaultIcon", "",
           "\"C:\\Users\\Gra\u017c\\AppData\\Local\\Programs\\Dovrenna\\dovrenna-desktop.exe\",0"},
          {"Software\\Classes\\pl.kestrelgames.dovrenna\\shell\\open\\command", "",
           "\"C:\\Users\\Gra\u017c\\AppData\\Local\\Programs\\Dovrenna\\dovrenna-desktop.exe\" \"%1\""}}},
        {"com.example.game",
         "D:\\Gry z spacj\u0105\\g.exe",
         {{"Software\\Classes\\com.example.game", "", "URL:Dovrenna"},
          {"Software\\Classes\\com.example.game", "URL Protocol", ""},
          {"Software\\Classes\\com.example.game\\DefaultIcon", "", "\"D:\\Gry z spacj\u0105\\g.exe\",0"},
          {"Software\\Classes\\com.example.game\\shell\\open\\command", "",
           "\"D:\\Gry z spacj\u0105\\g.exe\" \"%1\""}}},
    };
    for (const auto& c : cases) {
        const auto values = dovrenna::scheme_registry_values(c.identifier, c.exe);
        ASSERT_EQ(values.size(), c.values.size()) << c.identifier;
        for (std::size_t i = 0; i < values.size(); ++i) {
            EXPECT_EQ(values[i].key, c.values[i].key) << c.identifier << " " << i;
            EXPECT_EQ(values[i].name, c.values[i].name) << c.identifier << " " << i;
            EXPECT_EQ(values[i].data, c.values[i].data) << c.identifier << " " << i;
        }
    }
    // The command line that Windows makes from it hands the program the URI as its one argument.
    const auto command = dovrenna::scheme_registry_values("a.b", "C:\\Program Files\\D\\d.exe")[3].data;
    std::string line = command;
    line.replace(line.find("%1"), 2, "a.b:focus/x y?z=1");
    EXPECT_EQ(kelto::split_windows_arguments(line),
              (std::vector<std::string>{"C:\\Program Files\\D\\d.exe", "a.b:focus/x y?z=1"}));
}

}  // namespace
