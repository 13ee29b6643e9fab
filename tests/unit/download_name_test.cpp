#include <gtest/gtest.h>

#include <set>
#include <string>

#include "download_name.hpp"

namespace {

TEST(DownloadName, OnlyALastComponentWithoutControlsOrLeadingDots) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"raport.csv", "raport.csv"},
        {"raport dnia 3.csv", "raport dnia 3.csv"},
        {"Zażółć gęślą.pdf", "Zażółć gęślą.pdf"},
        {"../../.bashrc", "bashrc"},
        {"/etc/passwd", "passwd"},
        {"C:\\Windows\\win.ini", "win.ini"},
        {"dir/", "pobrany-plik"},
        {"..", "pobrany-plik"},
        {"", "pobrany-plik"},
        {"   ", "pobrany-plik"},
        {"a\nb\tc\x7f.txt", "abc.txt"},
        {" . ukryty.txt ", "ukryty.txt"},
    };
    for (const auto& [suggested, saved] : cases) {
        EXPECT_EQ(kelto::download_file_name(suggested), saved) << suggested;
    }
}

TEST(DownloadName, LongNamesKeepTheirExtensionAndWholeCharacters) {
    std::string stem;
    for (int i = 0; i < 200; ++i) {
        stem += "ż";  // two bytes each
    }
    const std::string name = kelto::download_file_name(stem + ".csv");
    EXPECT_LE(name.size(), 255U);
    EXPECT_TRUE(name.ends_with("ż.csv")) << name;
    EXPECT_EQ(name.size(), 4U + 2U * 125U);  // 251 bytes of whole characters, then the extension
}

TEST(DownloadName, ANameAlreadyThereIsNeverReused) {
    std::set<std::string> folder = {"raport.csv", "raport (1).csv", "notatki", "archiwum.tar.gz"};
    const auto taken = [&folder](const std::string& name) { return folder.contains(name); };
    EXPECT_EQ(kelto::unique_file_name("nowy.csv", taken), "nowy.csv");
    EXPECT_EQ(kelto::unique_file_name("raport.csv", taken), "raport (2).csv");
    EXPECT_EQ(kelto::unique_file_name("notatki", taken), "notatki (1)");
    EXPECT_EQ(kelto::unique_file_name("archiwum.tar.gz", taken), "archiwum.tar (1).gz");

    // The suffix still fits a name at the length limit.
    const std::string longest = std::string(251, 'a') + ".txt";
    folder.insert(longest);
    const auto renamed = kelto::unique_file_name(longest, taken);
    ASSERT_TRUE(renamed);
    EXPECT_LE(renamed->size(), 255U);
    EXPECT_TRUE(renamed->ends_with(" (1).txt")) << *renamed;

    EXPECT_EQ(kelto::unique_file_name("x.bin", [](const std::string&) { return true; }), std::nullopt);
}

}  // namespace
