#include <gtest/gtest.h>

#include "notification_runtime.hpp"

namespace {

TEST(ToastXml, EscapesBothTextsAndFixesTheRest) {
    EXPECT_EQ(
        kelto::toast_xml("Nowe <b>zlecenie</b>", "A & B \"c\" 'd'"),
        "<toast duration=\"short\"><visual><binding template=\"ToastGeneric\">"
        "<text>Nowe &lt;b&gt;zlecenie&lt;/b&gt;</text><text>A &amp; B &quot;c&quot; &apos;d&apos;</text>"
        "</binding></visual><audio silent=\"true\"/></toast>");
    EXPECT_EQ(
        kelto::toast_xml("", ""),
        "<toast duration=\"short\"><visual><binding template=\"ToastGeneric\"><text></text><text></text>"
        "</binding></visual><audio silent=\"true\"/></toast>");
}

TEST(ToastXml, CharactersXmlCannotCarryBecomeReplacementCharacters) {
    EXPECT_EQ(kelto::toast_xml("a\x01"
                               "b",
                               "tab\tline\nret\r\x1f"),
              "<toast duration=\"short\"><visual><binding template=\"ToastGeneric\"><text>a\uFFFDb</text>"
              "<text>tab\tline\nret\r\uFFFD</text></binding></visual><audio silent=\"true\"/></toast>");
}

}  // namespace
