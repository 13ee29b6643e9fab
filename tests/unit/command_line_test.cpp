#include <gtest/gtest.h>

#include "kelto/command_line.hpp"

namespace {

TEST(WindowsCommandLine, QuotesOnlyWhatNeedsIt) {
    struct Case {
        std::string argument;
        std::string quoted;
    };
    const std::vector<Case> cases = {
        {"add", "add"},
        {"", "\"\""},
        {"/C", "/C"},
        {"C:\\Program Files\\Dovrenna\\notif-logo.png", "\"C:\\Program Files\\Dovrenna\\notif-logo.png\""},
        {"HKCU\\SOFTWARE\\Classes\\AppUserModelId\\pl.kestrelgames.dovrenna",
         "HKCU\\SOFTWARE\\Classes\\AppUserModelId\\pl.kestrelgames.dovrenna"},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a\\\\b", "a\\\\b"},                            // backslashes not before a quote stay single
        {"dir with space\\", "\"dir with space\\\\\""},  // doubled before the closing quote
        {"x\\\"y", "\"x\\\\\\\"y\""},
        {"tab\there", "\"tab\there\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kelto::quote_windows_argument(c.argument), c.quoted) << c.argument;
    }
}

TEST(WindowsCommandLine, SplittingTheJoinedLineGivesTheArgumentsBack) {
    const std::vector<std::vector<std::string>> lists = {
        {"/C", "start", "", "https://gra.example.pl/app-login?port=51234"},
        {"add", "HKCU\\Key", "/v", "IconUri", "/t", "REG_SZ", "/d", "C:\\Program Files\\D\\notif-logo.png",
         "/f"},
        {"\"", "\\", "\\\\\"", "a b\\", " ", "", "\t", "x\"\"y", "\\\\server\\share\\"},
    };
    for (const auto& arguments : lists) {
        const std::string line =
            kelto::join_windows_command_line("C:\\Windows\\System32\\cmd.exe", arguments);
        const auto first_space = line.find(' ');
        ASSERT_NE(first_space, std::string::npos);
        EXPECT_EQ(kelto::split_windows_arguments(line.substr(first_space + 1)), arguments) << line;
    }
    EXPECT_EQ(kelto::join_windows_command_line("cmd",
                                               std::vector<std::string>{"/C", "start", "", "https://x/?a=1"}),
              "cmd /C start \"\" https://x/?a=1");
}

}  // namespace

namespace {

TEST(CmdStart, GivesCmdItsFourArgumentsForSafeUrlsOnly) {
    EXPECT_EQ(kelto::cmd_start_command_line("cmd", "https://gra.example.pl/app-login?port=51234"),
              "cmd /C start \"\" https://gra.example.pl/app-login?port=51234");
    EXPECT_EQ(kelto::cmd_start_command_line("C:\\Windows\\System32\\cmd.exe",
                                            "http://127.0.0.1:8765/app-login?port=1"),
              "C:\\Windows\\System32\\cmd.exe /C start \"\" http://127.0.0.1:8765/app-login?port=1");
    for (const char* unsafe :
         {"https://x/?a=1&b=2", "https://x/%41", "https://x/a b", "https://x/^", "https://x/|y",
          "https://x/\"", "https://x/(1)", "https://x/!v!", "", "https://x/\xC5\xBC"}) {
        EXPECT_EQ(kelto::cmd_start_command_line("cmd", unsafe), std::nullopt) << unsafe;
    }
}

}  // namespace
