#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelto/activation_uri.hpp"

namespace {

constexpr const char* kIdentifier = "pl.kestrelgames.dovrenna";

TEST(ActivationUri, IsTheIdentifierAsASchemeAskingForFocus) {
    EXPECT_EQ(kelto::activation_uri(kIdentifier), "pl.kestrelgames.dovrenna:focus");
    EXPECT_EQ(kelto::activation_uri("com.example.app"), "com.example.app:focus");
}

TEST(ActivationUri, AnyUriOfTheSchemeIsOneAndNothingElseIs) {
    struct Case {
        std::string argument;
        bool ours;
    };
    const std::vector<Case> cases = {
        {"pl.kestrelgames.dovrenna:focus", true},
        {"PL.KestrelGames.DOVRENNA:focus", true},  // schemes ignore case
        {"pl.kestrelgames.dovrenna:FOCUS", true},
        {"pl.kestrelgames.dovrenna:", true},
        {"pl.kestrelgames.dovrenna:focus/../../x?url=https://evil", true},
        {"pl.kestrelgames.dovrenna://host/path?q=1#f", true},
        {"pl.kestrelgames.dovrenna:other", true},
        {"pl.kestrelgames.dovrenna", false},  // no colon: a word, not a URI
        {"pl.kestrelgames.dovrenn:focus", false},
        {"pl.kestrelgames.dovrennax:focus", false},
        {"pl.kestrelgames.dovrenna.evil:focus", false},
        {"xpl.kestrelgames.dovrenna:focus", false},
        {" pl.kestrelgames.dovrenna:focus", false},
        {"\"pl.kestrelgames.dovrenna:focus\"", false},
        {"https://dovrenna.pl/", false},
        {"file:///C:/pl.kestrelgames.dovrenna:focus", false},
        {"ms-settings:notifications", false},
        {"pl-kestrelgames-dovrenna:focus", false},
        {"", false},
        {":", false},
        {"--focus", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kelto::is_activation_uri(c.argument, kIdentifier), c.ours) << c.argument;
    }
}

TEST(ActivationUri, AnEmptyIdentifierHasNoScheme) {
    for (const char* argument : {":", ":focus", "", "pl.kestrelgames.dovrenna:focus"}) {
        EXPECT_FALSE(kelto::is_activation_uri(argument, "")) << argument;
    }
}

}  // namespace
