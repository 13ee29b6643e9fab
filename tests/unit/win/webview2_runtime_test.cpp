#include <gtest/gtest.h>

#include <windows.h>

#include "environment_win.hpp"
#include "webview2_runtime.hpp"

namespace {

using kelto::win::RuntimeVersion;

TEST(WebView2Runtime, RegisteredVersionRule) {
    EXPECT_TRUE(kelto::win::is_registered_version("131.0.2903.146"));
    EXPECT_TRUE(kelto::win::is_registered_version("1.0"));
    EXPECT_FALSE(kelto::win::is_registered_version(""));
    EXPECT_FALSE(kelto::win::is_registered_version("0.0.0.0"));  // left behind by an uninstall
}

TEST(WebView2Runtime, VersionsAreFourDecimalNumbers) {
    EXPECT_EQ(kelto::win::parse_runtime_version("131.0.2903.146"), (RuntimeVersion{131, 0, 2903, 146}));
    EXPECT_EQ(kelto::win::parse_runtime_version("91.0.864.35"), (RuntimeVersion{91, 0, 864, 35}));
    for (const char* text :
         {"", "131", "131.0.2903", "131.0.2903.146.1", "131.0.2903.x", "131..2903.146", "131.0.2903.146 ",
          " 131.0.2903.146", "-1.0.0.0", "131.0.2903.", "99999999999.0.0.0"}) {
        EXPECT_FALSE(kelto::win::parse_runtime_version(text).has_value()) << text;
    }
}

TEST(WebView2Runtime, OnlyRuntimesWithEveryInterfaceWeCallAreTaken) {
    // Compared number by number, not as text: 100 is newer than 91, 864 newer than 99.
    for (const char* version :
         {"91.0.864.35", "91.0.864.36", "91.0.865.0", "92.0.0.0", "100.0.0.0", "131.0.2903.146"}) {
        EXPECT_TRUE(kelto::win::is_supported_version(version)) << version;
    }
    for (const char* version :
         {"91.0.864.34", "91.0.99.99", "90.0.9999.9999", "86.0.616.0", "9.0.864.35", "", "not a version"}) {
        EXPECT_FALSE(kelto::win::is_supported_version(version)) << version;
    }
}

TEST(WebView2Runtime, RuntimeDllIsInTheVersionedFolder) {
    EXPECT_EQ(
        kelto::win::runtime_dll_in(
            L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\131.0.2903.146"),
        std::filesystem::path(L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\131.0.2903.146"
                              L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll"));
}

TEST(WebView2Runtime, PolicyNamesGoFromTheProgramItselfToEveryProgram) {
    EXPECT_EQ(kelto::win::policy_value_names(L"pl.kestrelgames.dovrenna", L"dovrenna-desktop.exe"),
              (std::vector<std::wstring>{L"pl.kestrelgames.dovrenna", L"dovrenna-desktop.exe", L"*"}));
    EXPECT_EQ(kelto::win::policy_value_names(L"", L""), (std::vector<std::wstring>{L"*"}));
}

TEST(WebView2Runtime, RelativeOverrideFoldersAreBesideTheExecutable) {
    const std::filesystem::path exe_folder = L"C:\\Games\\Dovrenna";
    EXPECT_EQ(kelto::win::resolve_override_folder(L"runtime\\fixed", exe_folder),
              std::filesystem::path(L"C:\\Games\\Dovrenna\\runtime\\fixed"));
    EXPECT_EQ(kelto::win::resolve_override_folder(L"D:\\WebView2\\131", exe_folder),
              std::filesystem::path(L"D:\\WebView2\\131"));
}

TEST(WebView2Runtime, AnEdgeBrowserFolderIsNoRuntime) {
    EXPECT_TRUE(
        kelto::win::is_edge_browser_folder(L"C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\131.0"));
    EXPECT_TRUE(kelto::win::is_edge_browser_folder(L"c:/program files/microsoft/EDGE/application"));
    EXPECT_FALSE(kelto::win::is_edge_browser_folder(
        L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\131.0.2903.146"));
    EXPECT_FALSE(kelto::win::is_edge_browser_folder(L"D:\\Edge\\ApplicationData"));
}

TEST(WebView2Runtime, OnlyFailuresThatMayPassAreTriedAgain) {
    for (const HRESULT permanent :
         {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), HRESULT_FROM_WIN32(ERROR_PRODUCT_UNINSTALLED),
          HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED), static_cast<HRESULT>(CO_E_NOTINITIALIZED),
          static_cast<HRESULT>(RPC_E_CHANGED_MODE)}) {
        EXPECT_FALSE(kelto::win::is_transient_failure(permanent)) << std::hex << permanent;
    }
    for (const HRESULT transient : {E_FAIL, HRESULT_FROM_WIN32(ERROR_INVALID_STATE), E_ACCESSDENIED, E_ABORT,
                                    HRESULT_FROM_WIN32(ERROR_DISK_FULL)}) {
        EXPECT_TRUE(kelto::win::is_transient_failure(transient)) << std::hex << transient;
    }
}

// The runtime type that the runtime's own entry point is given, as Microsoft's loader gives it: 1 for
// a folder named explicitly (an override), 0 for a registered Evergreen runtime.
TEST(WebView2Runtime, RuntimeTypeArgumentFollowsHowTheFolderWasFound) {
    using kelto::win::WebView2Runtime;
    struct Case {
        WebView2Runtime runtime;
        int argument;
    };
    const std::vector<Case> cases = {
        {{.kind = WebView2Runtime::Kind::installed,
          .loader = {},
          .version = "131.0.2903.146",
          .runtime_dll = L"C:\\EdgeWebView\\131.0.2903.146\\EBWebView\\x64\\EmbeddedBrowserWebView.dll",
          .explicit_folder = false},
         0},
        {{.kind = WebView2Runtime::Kind::installed,
          .loader = {},
          .version = "131.0.2903.146",
          .runtime_dll = L"C:\\Fixed\\EBWebView\\x64\\EmbeddedBrowserWebView.dll",
          .explicit_folder = true},
         1},
        {{.kind = WebView2Runtime::Kind::installed,
          .loader = {},
          .version = {},
          .runtime_dll = L"D:\\Runtime\\EBWebView\\x64\\EmbeddedBrowserWebView.dll",
          .explicit_folder = true},
         1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kelto::win::runtime_type_argument(c.runtime), c.argument) << c.runtime.runtime_dll.string();
    }
}

TEST(WebView2Runtime, WithoutARuntimeTheErrorSaysSoByItsKind) {
    // Under Wine there is no runtime: no loader beside the test program, no registration and no
    // override (the Wine tests that make one remove it again).
    const auto runtime = kelto::win::find_webview2_runtime("pl.kestrelgames.dovrenna");
    ASSERT_FALSE(runtime.has_value());
    EXPECT_EQ(runtime.error().kind, kelto::Error::Kind::runtime_missing);
    EXPECT_EQ(runtime.error().message, "The Microsoft Edge WebView2 runtime is not installed");
}

}  // namespace
