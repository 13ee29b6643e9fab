#include <gtest/gtest.h>

#include "webview2_runtime.hpp"

namespace {

TEST(WebView2Runtime, RegisteredVersionRule) {
    EXPECT_TRUE(kelto::win::is_registered_version(u"131.0.2903.146"));
    EXPECT_TRUE(kelto::win::is_registered_version(u"1.0"));
    EXPECT_FALSE(kelto::win::is_registered_version(u""));
    EXPECT_FALSE(kelto::win::is_registered_version(u"0.0.0.0"));  // left behind by an uninstall
}

}  // namespace
