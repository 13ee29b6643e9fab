// The generated configuration record against its sources, checked with tools independent of the
// generator (ImageMagick for the icon, the openssl command for the script hash).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>

#include "colour_text.hpp"
#include "kelto/generated.hpp"
#include "product.hpp"
#include "semver.hpp"

namespace {

const std::filesystem::path kSource = DOVRENNA_SOURCE_DIR;

std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string command_output(const std::string& command) {
    std::string output;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    char buffer[4096];
    for (std::size_t n; pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) {
        output.append(buffer, n);
    }
    return output;
}

class GeneratedConfig : public ::testing::Test {
  protected:
    kelto::BuiltInConfig config = kelto::generated::build_config(kelto::generated::built_in_assets());
};

TEST_F(GeneratedConfig, IdentityAndPackage) {
    EXPECT_EQ(config.identity.product_name, "Dovrenna");
    EXPECT_EQ(config.identity.version, "1.0.0");
    // The notification facility shows toasts under this identifier; the program registers the toast
    // identity under its own constant. They must be the same text.
    EXPECT_EQ(config.identity.identifier, "pl.kestrelgames.dovrenna");
    EXPECT_EQ(config.package.name, "Dovrenna");
    EXPECT_EQ(config.package.version, (kelto::SemanticVersion{1, 0, 0, "", ""}));
    EXPECT_EQ(config.package.authors, "you");
    EXPECT_EQ(config.package.package_name, "dovrenna-desktop");
    EXPECT_FALSE(config.package.description.empty());
    EXPECT_EQ(config.package.description.find('\n'), std::string::npos);
}

TEST_F(GeneratedConfig, SettingsKeepTheSafeDefaults) {
    EXPECT_TRUE(config.app.windows.empty());
    EXPECT_FALSE(config.app.with_global_api);
    EXPECT_TRUE(config.app.facility_api_scripts.empty());
    EXPECT_FALSE(config.app.tray_icon);
    EXPECT_FALSE(config.security.content_security_policy);
    EXPECT_FALSE(config.security.dev_content_security_policy);
    EXPECT_FALSE(config.security.disable_asset_csp_modification);
    EXPECT_FALSE(config.security.freeze_prototype);
    EXPECT_FALSE(config.security.asset_protocol.enabled);
    EXPECT_TRUE(config.security.asset_protocol.scope.empty());
    EXPECT_TRUE(config.security.inline_grants.empty());
    EXPECT_EQ(config.build.frontend_dist, "../src");
    EXPECT_FALSE(config.build.dev_url);
    EXPECT_FALSE(config.build.remove_unused_commands);
    EXPECT_TRUE(config.bundle.active);
    EXPECT_EQ(config.bundle.icons,
              (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                        "icons/icon.icns", "icons/icon.ico"}));
    EXPECT_TRUE(config.facility_settings.empty());
    EXPECT_FALSE(config.app_icon);
}

TEST_F(GeneratedConfig, EveryFrontEndFileDecompressesToItsSource) {
    std::vector<std::string> keys;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(kSource / "src")) {
        if (entry.is_regular_file()) {
            keys.push_back("/" + entry.path().lexically_relative(kSource / "src").generic_string());
        }
    }
    ASSERT_GE(keys.size(), 5u);
    ASSERT_EQ(config.assets.files().size(), keys.size());
    for (const auto& key : keys) {
        auto served = config.assets.get(key);
        ASSERT_TRUE(served) << key;
        EXPECT_EQ(std::string(served->begin(), served->end()), read_bytes(kSource / "src" / key.substr(1)))
            << key;
    }
    EXPECT_FALSE(config.assets.get("/missing.html"));
    EXPECT_FALSE(config.assets.get("index.html"));  // keys start with "/"
}

TEST_F(GeneratedConfig, AssetsAreBrotliStreamsWithA22BitWindow) {
    for (const auto& entry : config.assets.files()) {
        ASSERT_FALSE(entry.brotli.empty());
        // RFC 7932 section 9.1: a first bit of 1 followed by 0b011 in bits 1..3 means WBITS = 17 + 5 = 22.
        const unsigned first = entry.brotli[0];
        EXPECT_EQ(first & 1u, 1u) << entry.key;
        EXPECT_EQ((first >> 1) & 7u, 5u) << entry.key;
    }
}

TEST_F(GeneratedConfig, ScriptHashMatchesOpenssl) {
    const std::string expected =
        command_output("perl -0pe 's/\\r\\n/\\n/g' '" + (kSource / "src/main.js").string() +
                       "' | openssl dgst -sha256 -binary | base64 -w0");
    ASSERT_EQ(expected.size(), 44u);
    EXPECT_EQ(config.assets.global_script_hashes(), (std::vector<std::string>{"'sha256-" + expected + "'"}));
    EXPECT_EQ(config.assets.script_hashes_for("/index.html"), config.assets.global_script_hashes());
}

TEST_F(GeneratedConfig, WindowIconIsTheDecoded32PixelImageAndOpaque) {
    const auto& icon = config.default_window_icon;
    ASSERT_EQ(icon.width, 32u);
    ASSERT_EQ(icon.height, 32u);
    ASSERT_EQ(icon.pixels.size(), 4096u);
    const std::string decoded = command_output(
        "/usr/bin/convert '" + (kSource / "desktop/icons/32x32.png").string() + "' -depth 8 rgba:-");
    ASSERT_EQ(decoded.size(), 4096u);
    EXPECT_EQ(std::string(icon.pixels.begin(), icon.pixels.end()), decoded);
    for (std::size_t i = 3; i < icon.pixels.size(); i += 4) {
        ASSERT_EQ(icon.pixels[i], 255u) << "pixel " << i / 4;
    }
}

// The windows' background is the colour of the program's own dark pages (the offline page, the
// sign-in confirmation), read from the same source the built-in offline page is.
TEST_F(GeneratedConfig, BackgroundIsTheColourOfTheOwnPages) {
    ASSERT_TRUE(config.app.background_color);
    EXPECT_EQ(*config.app.background_color, (kelto::Rgb{0x07, 0x0b, 0x12}));
    EXPECT_NE(read_bytes(kSource / "src" / "offline.html").find("#070b12"), std::string::npos);
}

TEST(HexColour, ParsesOnlySixDigits) {
    const struct {
        const char* text;
        std::optional<kelto::Rgb> colour;
    } cases[] = {
        {"#070b12", kelto::Rgb{7, 11, 18}},
        {"#FFFFFF", kelto::Rgb{255, 255, 255}},
        {"#a0B1c2", kelto::Rgb{0xa0, 0xb1, 0xc2}},
        {"#000000", kelto::Rgb{0, 0, 0}},
        {"070b12", std::nullopt},
        {"#07b", std::nullopt},
        {"#070b12ff", std::nullopt},
        {"#070b1g", std::nullopt},
        {"# 70b12", std::nullopt},
        {"black", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kelto::codegen::parse_hex_colour(c.text), c.colour) << c.text;
    }
}

TEST(SemanticVersion, ParsesStrictly) {
    auto plain = kelto::codegen::parse_semantic_version("1.0.0");
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, (kelto::SemanticVersion{1, 0, 0, "", ""}));
    auto full = kelto::codegen::parse_semantic_version("2.10.3-rc.1+build.7");
    ASSERT_TRUE(full);
    EXPECT_EQ(*full, (kelto::SemanticVersion{2, 10, 3, "rc.1", "build.7"}));
    for (const char* bad : {"1.0", "1", "", "1.0.0.0", "01.0.0", "1.0.x", "1.0.0-", "1.0.0+", "1.0.0-01",
                            "1.0.0-a..b", "v1.0.0", "1.0.0 ", "99999999999999999999.0.0"}) {
        EXPECT_FALSE(kelto::codegen::parse_semantic_version(bad)) << bad;
    }
}

}  // namespace
