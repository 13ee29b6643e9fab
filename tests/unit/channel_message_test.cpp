#include <gtest/gtest.h>

#include "channel_message.hpp"

namespace {

TEST(ChannelMessage, ParsesWhatJsonStringifyMakes) {
    const auto message = kelto::parse_channel_message(
        R"({"id":7,"cmd":"plugin:opener|open_url","args":{"url":"https://dovrenna.pl/a?b=\"c\"\\d\u017c\ud83d\ude9a","n":-1.5e2,"f":false,"t":true,"z":null,"list":["a","\n"]}})");
    ASSERT_TRUE(message);
    EXPECT_EQ(message->id, 7);
    EXPECT_EQ(message->call.name, "plugin:opener|open_url");
    const auto& args = message->call.args;
    EXPECT_EQ(std::get<std::string>(args.at("url")), "https://dovrenna.pl/a?b=\"c\"\\d\u017c\U0001F69A");
    EXPECT_EQ(std::get<double>(args.at("n")), -150);
    EXPECT_EQ(std::get<bool>(args.at("f")), false);
    EXPECT_EQ(std::get<bool>(args.at("t")), true);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(args.at("z")));
    EXPECT_EQ(std::get<std::vector<std::string>>(args.at("list")), (std::vector<std::string>{"a", "\n"}));

    // Whitespace, key order, no args, a lone surrogate (U+FFFD).
    const auto minimal = kelto::parse_channel_message(" { \"cmd\" : \"x\\ud800\" , \"id\" : 1 } ");
    ASSERT_TRUE(minimal);
    EXPECT_EQ(minimal->call.name, "x\uFFFD");
    EXPECT_TRUE(minimal->call.args.empty());
}

TEST(ChannelMessage, RefusesEverythingElse) {
    for (const char* text : {
             "",
             "[]",
             "{}",
             R"({"id":1})",
             R"({"cmd":"x"})",
             R"({"id":"1","cmd":"x"})",
             R"({"id":1,"cmd":"x","other":1})",
             R"({"id":1,"cmd":"x","args":{"o":{}}})",
             R"({"id":1,"cmd":"x","args":{"a":[1]}})",
             R"({"id":1,"cmd":"x"} trailing)",
             R"({"id":1,"cmd":"x",})",
             R"({"id":1,"cmd":"x\q"})",
             "{\"id\":1,\"cmd\":\"tab\there\"}",
             R"({"id":1e999,"cmd":"x"})",
             R"({"id":1,"cmd":"x\u12"})",
             R"({"id":1,"cmd":"unterminated)",
             "{\"id\":1,\"cmd\":\"\xff\"}",
         }) {
        EXPECT_FALSE(kelto::parse_channel_message(text)) << text;
    }
}

TEST(ChannelMessage, RepliesCarryTheIdAndTheOutcome) {
    EXPECT_EQ(kelto::channel_reply(3, std::string("\"Dovrenna\"")),
              R"({"id":3,"ok":true,"value":"Dovrenna"})");
    EXPECT_EQ(kelto::channel_reply(4, std::unexpected(std::string("Command x not allowed by ACL"))),
              R"({"id":4,"ok":false,"error":"Command x not allowed by ACL"})");
}

}  // namespace
