#include <gtest/gtest.h>

#include "kelto/activation_uri.hpp"
#include "notification_runtime.hpp"

namespace {

constexpr const char* kLaunch = "pl.kestrelgames.dovrenna:focus";

TEST(ToastXml, EscapesBothTextsAndFixesTheRest) {
    EXPECT_EQ(
        kelto::toast_xml("Nowe <b>zlecenie</b>", "A & B \"c\" 'd'", kLaunch),
        "<toast activationType=\"protocol\" launch=\"pl.kestrelgames.dovrenna:focus\" duration=\"short\">"
        "<visual><binding template=\"ToastGeneric\">"
        "<text>Nowe &lt;b&gt;zlecenie&lt;/b&gt;</text><text>A &amp; B &quot;c&quot; &apos;d&apos;</text>"
        "</binding></visual><audio silent=\"true\"/></toast>");
    EXPECT_EQ(
        kelto::toast_xml("", "", kLaunch),
        "<toast activationType=\"protocol\" launch=\"pl.kestrelgames.dovrenna:focus\" duration=\"short\">"
        "<visual><binding template=\"ToastGeneric\"><text></text><text></text>"
        "</binding></visual><audio silent=\"true\"/></toast>");
}

TEST(ToastXml, CharactersXmlCannotCarryBecomeReplacementCharacters) {
    EXPECT_EQ(
        kelto::toast_xml("a\x01"
                         "b",
                         "tab\tline\nret\r\x1f", kLaunch),
        "<toast activationType=\"protocol\" launch=\"pl.kestrelgames.dovrenna:focus\" duration=\"short\">"
        "<visual><binding template=\"ToastGeneric\"><text>a\uFFFDb</text>"
        "<text>tab\tline\nret\r\uFFFD</text></binding></visual><audio silent=\"true\"/></toast>");
}

// A click opens the program's activation URI, made from the identifier that the toast is shown
// under; the attribute cannot be broken out of.
TEST(ToastXml, AClickOpensTheActivationUriOfTheIdentifier) {
    struct Case {
        std::string identifier;
        std::string opening_tag;
    };
    const std::vector<Case> cases = {
        {"pl.kestrelgames.dovrenna",
         "<toast activationType=\"protocol\" launch=\"pl.kestrelgames.dovrenna:focus\" duration=\"short\">"},
        {"com.example.other",
         "<toast activationType=\"protocol\" launch=\"com.example.other:focus\" duration=\"short\">"},
        {"a\"b&c", "<toast activationType=\"protocol\" launch=\"a&quot;b&amp;c:focus\" duration=\"short\">"},
    };
    for (const auto& c : cases) {
        const std::string xml = kelto::toast_xml("t", "b", kelto::activation_uri(c.identifier));
        EXPECT_EQ(xml.substr(0, c.opening_tag.size()), c.opening_tag) << c.identifier;
    }
}

}  // namespace
