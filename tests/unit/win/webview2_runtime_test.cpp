#include <gtest/gtest.h>

#include "webview2_runtime.hpp"

namespace {

TEST(WebView2Runtime, RegisteredVersionRule) {
    EXPECT_TRUE(kelto::win::is_registered_version("131.0.2903.146"));
    EXPECT_TRUE(kelto::win::is_registered_version("1.0"));
    EXPECT_FALSE(kelto::win::is_registered_version(""));
    EXPECT_FALSE(kelto::win::is_registered_version("0.0.0.0"));  // left behind by an uninstall
}

TEST(WebView2Runtime, RuntimeDllIsInTheVersionedFolder) {
    EXPECT_EQ(
        kelto::win::runtime_dll_in(
            L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\131.0.2903.146"),
        std::filesystem::path(L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\131.0.2903.146"
                              L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll"));
}

TEST(WebView2Runtime, WithoutARuntimeTheErrorSaysSoByItsKind) {
    // Under Wine there is no runtime: no loader beside the test program, no registration (the Wine
    // tests that register one remove it again).
    const auto runtime = kelto::win::find_webview2_runtime();
    ASSERT_FALSE(runtime.has_value());
    EXPECT_EQ(runtime.error().kind, kelto::Error::Kind::runtime_missing);
    EXPECT_EQ(runtime.error().message, "The Microsoft Edge WebView2 runtime is not installed");
}

}  // namespace
