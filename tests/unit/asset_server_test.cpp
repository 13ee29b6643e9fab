#include <gtest/gtest.h>

#include "asset_server.hpp"
#include "kelto/commands.hpp"
#include "kelto/generated.hpp"

namespace {

TEST(AssetServer, PathRulesAlwaysEndInAFile) {
    const auto assets = kelto::generated::built_in_assets();
    struct Case {
        const char* path;
        const char* key;
    };
    const Case cases[] = {
        {"/", "/index.html"},
        {"", "/index.html"},
        {"/index.html", "/index.html"},
        {"/index", "/index.html"},  // ".html" appended
        {"/styles.css?x=1", "/styles.css"},
        {"/styles.css#top", "/styles.css"},
        {"/assets/javascript.svg/", "/assets/javascript.svg"},  // one trailing "/" dropped
        {"/assets/javascript.svg//", "/index.html"},            // only one
        {"/%73tyles.css", "/styles.css"},                       // percent-encoded key
        {"/assets%2Fkelto.svg", "/assets/kelto.svg"},
        {"/missing/page", "/index.html"},
        {"/%FF", "/index.html"},
        {"/../index.html", "/index.html"},
        {"//styles.css", "/index.html"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kelto::asset_key_for_path(c.path, assets), c.key) << c.path;
    }
}

TEST(AssetServer, RequestPathIsEverythingAfterTheAuthority) {
    const std::pair<const char*, const char*> cases[] = {
        {"kelto://localhost/styles.css?x=1#y", "/styles.css?x=1#y"},
        {"http://kelto.localhost/assets/kelto.svg", "/assets/kelto.svg"},
        {"http://kelto.localhost", "/"},
        {"http://kelto.localhost?a/b", "/"},  // a slash in the query is no path
        {"http://kelto.localhost#x/y", "/"},
        {"no authority at all", "/"},
    };
    for (const auto& [uri, path] : cases) {
        EXPECT_EQ(kelto::request_path_of(uri), path) << uri;
    }
}

TEST(AssetServer, ContentTypesFollowTheExtension) {
    EXPECT_EQ(kelto::content_type_for("/index.html"), "text/html");
    EXPECT_EQ(kelto::content_type_for("/main.js"), "text/javascript");
    EXPECT_EQ(kelto::content_type_for("/styles.css"), "text/css");
    EXPECT_EQ(kelto::content_type_for("/assets/kelto.svg"), "image/svg+xml");
    EXPECT_EQ(kelto::content_type_for("/LICENSE"), "application/octet-stream");
}

TEST(PathCommands, BehaveLikeThePlatformsPathRules) {
    auto run = [](const char* command, kelto::CommandArgs args) {
        return kelto::path_command(command, args);
    };
    EXPECT_EQ(run("basename", {{"path", std::string("/a/b/c.txt")}}), "\"c.txt\"");
    EXPECT_EQ(run("basename", {{"path", std::string("/a/b/c.txt")}, {"ext", std::string(".txt")}}), "\"c\"");
    EXPECT_EQ(run("dirname", {{"path", std::string("/a/b/c.txt")}}), "\"/a/b\"");
    EXPECT_EQ(run("extname", {{"path", std::string("/a/b/c.tar.gz")}}), "\"gz\"");
    EXPECT_EQ(run("normalize", {{"path", std::string("/a/./b/../c")}}), "\"/a/c\"");
    EXPECT_EQ(run("is_absolute", {{"path", std::string("rel/x")}}), "false");
    EXPECT_EQ(run("join", {{"paths", std::vector<std::string>{"/a", "b", "../c"}}}), "\"/a/c\"");
    auto missing = run("join", {});
    ASSERT_TRUE(missing && !*missing);
    EXPECT_EQ(missing->error(), "invalid args `paths` for command `join`");
    EXPECT_FALSE(run("resolve", {}));  // not a pure path command
    EXPECT_EQ(kelto::json_string("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\n\\u0001\"");
}

}  // namespace
