#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channel_scripts_win.hpp"

namespace {

using kelto::PageScript;

// The document scripts of a web view: the channel's call script first, then each facility's script
// limited as the facility asks (WebView2 itself would run each of them in every frame of every page).
TEST(WindowsDocumentScripts, EachFacilityScriptKeepsItsOwnLimit) {
    const std::vector<PageScript> facilities{
        {"everywhere();", false}, {"local();", true}, {"again();", false}};
    const std::vector<std::string> scripts = kelto::win::document_scripts(facilities);
    ASSERT_EQ(scripts.size(), 4u);
    EXPECT_EQ(scripts[0], kelto::win::page_call_script());
    EXPECT_EQ(scripts[1], "if (window === window.top) {\neverywhere();\n}");
    EXPECT_EQ(scripts[2],
              "if (location.origin === 'http://kelto.localhost' && window === window.top) {\nlocal();\n}");
    EXPECT_EQ(scripts[3], "if (window === window.top) {\nagain();\n}");
}

TEST(WindowsDocumentScripts, WithoutFacilitiesOnlyTheChannel) {
    EXPECT_EQ(kelto::win::document_scripts({}), std::vector<std::string>{kelto::win::page_call_script()});
}

}  // namespace
