#include <gtest/gtest.h>

#include <algorithm>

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

TEST(RegisteredBrowser, TheUrlTakesThePlaceholdersPlaceAsOneArgument) {
    const std::string url = "https://example.com/szukaj?q=%C5%82&strona=2&s=100%25&x=(1)'!";
    struct Case {
        const char* registered;
        std::optional<kelto::CommandLine> expected;
    };
    const Case cases[] = {
        // The usual shape: a quoted program, the URL quoted in its place.
        {R"("C:\Program Files\Browser\browser.exe" --single-argument "%1")",
         kelto::CommandLine{R"(C:\Program Files\Browser\browser.exe)",
                            R"("C:\Program Files\Browser\browser.exe" --single-argument ")" + url + "\""}},
        // Unquoted placeholders, %L, several placeholders, and the ones that are not the file.
        {R"(C:\Browser\b.exe -osint -url %1)",
         kelto::CommandLine{R"(C:\Browser\b.exe)", R"(C:\Browser\b.exe -osint -url )" + url}},
        {R"("C:\b.exe" %L %* %I)", kelto::CommandLine{R"(C:\b.exe)", R"(C:\b.exe )" + url + "  "}},
        {R"("C:\b.exe" -a %1 -b "%1")",
         kelto::CommandLine{R"(C:\b.exe)", R"(C:\b.exe -a )" + url + R"( -b ")" + url + "\""}},
        // A percent sign in the command itself, and a command without a placeholder.
        {R"("C:\b.exe" --zoom=100%% "%1")",
         kelto::CommandLine{R"(C:\b.exe)", R"(C:\b.exe --zoom=100% ")" + url + "\""}},
        {R"(   "C:\Program Files\b.exe")",
         kelto::CommandLine{R"(C:\Program Files\b.exe)", R"("C:\Program Files\b.exe" ")" + url + "\""}},
        // Nothing to run.
        {"", std::nullopt},
        {"   ", std::nullopt},
        {R"("" "%1")", std::nullopt},
        {R"("C:\Program Files\b.exe %1)", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto command = kelto::registered_browser_command(c.registered, url);
        ASSERT_EQ(command.has_value(), c.expected.has_value()) << c.registered;
        if (command) {
            EXPECT_EQ(command->program, c.expected->program) << c.registered;
            EXPECT_EQ(command->line, c.expected->line) << c.registered;
            // Read back as Windows reads a command line, the URL is one argument, whole.
            const auto arguments = kelto::split_windows_arguments(command->line.substr(
                command->line.find(' ', command->line.front() == '"' ? command->line.find('"', 1) : 0)));
            EXPECT_NE(std::find(arguments.begin(), arguments.end(), url), arguments.end()) << command->line;
        }
    }
    // A URL that could end its argument is never put in a command.
    for (const char* unsafe : {"https://x/a b", "https://x/\"", "https://x/\t", ""}) {
        EXPECT_EQ(kelto::registered_browser_command(R"("C:\b.exe" "%1")", unsafe), std::nullopt) << unsafe;
    }
}

}  // namespace
