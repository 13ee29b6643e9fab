#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include "sign_in/loopback_exchange.hpp"
#include "sign_in/loopback_socket.hpp"
#include "sign_in/sign_in.hpp"

namespace {

using dovrenna::token_from_request;

constexpr std::uint16_t kPort = 4711;

// The browser's return: the request line, then the headers a browser sends to the port.
std::string browser_request(std::string_view line, std::string_view extra_headers = {}) {
    return std::string(line) + "\r\nHost: 127.0.0.1:4711\r\n" + std::string(extra_headers) + "\r\n";
}

TEST(LoopbackExchange, TokenRulesOnTheRequestLine) {
    struct Case {
        std::string line;
        std::optional<std::string> token;
        std::string extra_headers = {};
    };
    const std::vector<Case> cases = {
        {"GET /?token=abc HTTP/1.1", "abc"},
        {"GET /?token=abc&x=1 HTTP/1.1", "abc"},
        {"GET /?x=1&token=abc HTTP/1.1", "abc"},
        {"GET /?xtoken=abc HTTP/1.1", "abc"},               // the marker need not start a key
        {"GET /?token=&token=abc HTTP/1.1", std::nullopt},  // only the first marker counts
        {"GET /favicon.ico HTTP/1.1", std::nullopt},
        {"GET /?token=a%2Bb+c HTTP/1.1", "a+b+c"},
        {"GET /?token=%E2%9C%93 HTTP/1.1", "\u2713"},
        {"GET /?token=a%zzb HTTP/1.1", "a%zzb"},
        {"GET /?token=ab%4 HTTP/1.1", "ab%4"},
        {"GET /?token=ab% HTTP/1.1", "ab%"},
        {"GET /?token=%FF HTTP/1.1", "\uFFFD"},
        {"GET /?token=%27%5C%0A HTTP/1.1", "'\\\n"},
        {"POST /?token=p HTTP/1.1", "p"},        // the method is not looked at
        {"GET /?token=two-words", "two-words"},  // no protocol version
        {"GET", std::nullopt},                   // one word
        {"", std::nullopt},
        {"GET / HTTP/1.1", std::nullopt, "X-Token: token=abc\r\n"},  // a token in a header does not count
        {"  \tGET \t /?token=ws HTTP/1.1", "ws"},                    // leading and mixed whitespace
        {"GET\xC2\xA0/?token=nbsp HTTP/1.1", "nbsp"},                // U+00A0 separates words too
        {"GET\xE3\x80\x80/?token=ideographic\xE2\x80\x83HTTP/1.1", "ideographic"},
        {"GET /?token=line\nrest HTTP/1.1", "line"},        // the line ends at LF
        {"GET /?token=\xFF\xFE HTTP/1.1", "\uFFFD\uFFFD"},  // raw invalid bytes
    };
    for (const auto& c : cases) {
        const std::string request = browser_request(c.line, c.extra_headers);
        EXPECT_EQ(token_from_request(request, kPort), c.token) << request;
    }
}

// Only the browser's own top-level return to the port may deliver a token.
TEST(LoopbackExchange, TokenOnlyFromTheBrowsersReturnToThisPort) {
    struct Case {
        std::string headers;
        bool counts;
    };
    const std::vector<Case> cases = {
        {"Host: 127.0.0.1:4711\r\n", true},
        {"Host: localhost:4711\r\n", true},
        {"host:   LOCALHOST:4711  \r\n", true},  // names and host names in any case, spaces around
        {"Host: 127.0.0.1:4711\r\nSec-Fetch-Mode: navigate\r\nSec-Fetch-Dest: document\r\nSec-Fetch-Site: "
         "cross-site\r\n",
         true},
        {"Host: 127.0.0.1:4711\r\nSec-Fetch-Dest: document\r\n", true},  // what the browser sends is checked
        {"", false},                                                     // no Host at all
        {"Host: 127.0.0.1\r\n", false},                                  // no port
        {"Host: 127.0.0.1:4712\r\n", false},                             // another port
        {"Host: evil.example:4711\r\n", false},                          // a rebound name
        {"Host: 127.0.0.1.evil.example:4711\r\n", false},
        {"Host: 127.0.0.1:4711\r\nHost: evil.example:4711\r\n", false},                           // twice
        {"Host: 127.0.0.1:4711\r\nSec-Fetch-Mode: no-cors\r\nSec-Fetch-Dest: image\r\n", false},  // an <img>
        {"Host: 127.0.0.1:4711\r\nSec-Fetch-Mode: cors\r\nSec-Fetch-Dest: empty\r\n", false},     // fetch()
        {"Host: 127.0.0.1:4711\r\nSec-Fetch-Mode: navigate\r\nSec-Fetch-Dest: iframe\r\n", false},  // a frame
        {"Host: 127.0.0.1:4711\r\nSec-Fetch-Dest: image\r\n", false},
        {"X: y\r\n\r\nHost: 127.0.0.1:4711\r\n", false},  // after the blank line: the body, not a header
    };
    for (const auto& c : cases) {
        const std::string request = "GET /?token=t HTTP/1.1\r\n" + c.headers + "\r\n";
        EXPECT_EQ(token_from_request(request, kPort).has_value(), c.counts) << request;
        EXPECT_EQ(dovrenna::from_the_browsers_return(c.headers + "\r\n", kPort), c.counts) << c.headers;
    }
}

TEST(LoopbackExchange, AnswersAreTheFixedTexts) {
    EXPECT_EQ(dovrenna::kConfirmationPage.size(), 338u);
    EXPECT_EQ(dovrenna::kConfirmationPage.find('\n'), std::string_view::npos);
    EXPECT_TRUE(dovrenna::kConfirmationPage.ends_with("</body></html>"));
    EXPECT_NE(dovrenna::kConfirmationPage.find("Zalogowano \xE2\x9C\x93"), std::string_view::npos);
    EXPECT_EQ(
        dovrenna::kConfirmationAnswer,
        std::string("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 338\r\n"
                    "Connection: close\r\n\r\n") +
            std::string(dovrenna::kConfirmationPage));
    EXPECT_EQ(dovrenna::kEmptyAnswer.size(), 46u);
    EXPECT_EQ(dovrenna::kEmptyAnswer, "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
}

// A client on a real loopback socket against serve_connection() on a real listener.
class LoopbackServe : public ::testing::Test {
  protected:
    void SetUp() override {
        auto bound = dovrenna::platform::LoopbackListener::bind_ephemeral();
        ASSERT_TRUE(bound) << bound.error().message;
        listener_.emplace(std::move(*bound));
        auto port = listener_->port();
        ASSERT_TRUE(port);
        port_ = *port;
    }

    int connect_client() const {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port_);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        return fd;
    }

    static std::string read_all(int fd) {
        std::string out;
        char buffer[4096];
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
            out.append(buffer, static_cast<std::size_t>(n));
        }
        return out;
    }

    // Serves one connection while `client` plays the other side; returns the token and the answer.
    std::pair<std::optional<std::string>, std::string> exchange(
        const std::function<void(int)>& client,
        std::chrono::milliseconds limit = std::chrono::milliseconds(2000)) {
        const int fd = connect_client();
        std::thread talker([&] { client(fd); });
        auto connection = listener_->accept();
        EXPECT_TRUE(connection);
        std::optional<std::string> token = dovrenna::serve_connection(*connection, port_, limit);
        { auto closing = std::move(*connection); }
        talker.join();
        std::string answer = read_all(fd);
        ::close(fd);
        return {token, answer};
    }

    std::optional<dovrenna::platform::LoopbackListener> listener_;
    std::uint16_t port_ = 0;
};

TEST_F(LoopbackServe, TokenGetsTheConfirmationOthersTheEmptyAnswer) {
    auto [token, answer] = exchange([this](int fd) {
        const std::string request =
            "GET /?token=t%27ok HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n\r\n";
        ::send(fd, request.data(), request.size(), 0);
    });
    EXPECT_EQ(token, "t'ok");
    EXPECT_EQ(answer, dovrenna::kConfirmationAnswer);

    auto [none, empty] = exchange([](int fd) {
        const std::string request = "GET /favicon.ico HTTP/1.1\r\n\r\n";
        ::send(fd, request.data(), request.size(), 0);
    });
    EXPECT_EQ(none, std::nullopt);
    EXPECT_EQ(empty, dovrenna::kEmptyAnswer);
}

TEST_F(LoopbackServe, OneReceiveJudgesTheRequest) {
    // The token arrives in a second piece, after the server has already received the first.
    auto [token, answer] = exchange([](int fd) {
        ::send(fd, "GET /?tok", 9, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::send(fd, "en=late HTTP/1.1\r\n\r\n", 20, 0);
    });
    EXPECT_EQ(token, std::nullopt);
    EXPECT_EQ(answer, dovrenna::kEmptyAnswer);

    // A request line longer than the buffer is cut at 8192 bytes: its headers never arrive, so it
    // cannot show that it is the browser's return to this port.
    const std::string long_target = "GET /?token=" + std::string(9000, 'a') +
                                    " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n\r\n";
    auto [cut, cut_answer] = exchange([&](int fd) { ::send(fd, long_target.data(), long_target.size(), 0); });
    EXPECT_EQ(cut, std::nullopt);
    EXPECT_EQ(cut_answer, dovrenna::kEmptyAnswer);
    // Within the buffer, the same request counts.
    const std::string fitting = "GET /?token=" + std::string(8000, 'a') +
                                " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n\r\n";
    auto [whole, whole_answer] = exchange([&](int fd) { ::send(fd, fitting.data(), fitting.size(), 0); });
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->size(), 8000u);
    EXPECT_EQ(whole_answer, dovrenna::kConfirmationAnswer);
}

TEST_F(LoopbackServe, SilentAndClosedClientsGetTheEmptyAnswer) {
    auto [idle, idle_answer] = exchange([](int) {}, std::chrono::milliseconds(100));  // sends nothing
    EXPECT_EQ(idle, std::nullopt);
    EXPECT_EQ(idle_answer, dovrenna::kEmptyAnswer);

    auto [closed, closed_answer] = exchange([](int fd) { ::shutdown(fd, SHUT_WR); });
    EXPECT_EQ(closed, std::nullopt);
    EXPECT_EQ(closed_answer, dovrenna::kEmptyAnswer);
}

TEST_F(LoopbackServe, WritingToAVanishedClientIsHarmless) {
    // The client resets the connection before the answer; the server must neither fail nor die of
    // SIGPIPE, and the listener keeps working.
    const int fd = connect_client();
    const std::string request =
        "GET /?token=gone HTTP/1.1\r\nHost: localhost:" + std::to_string(port_) + "\r\n\r\n";
    ::send(fd, request.data(), request.size(), 0);
    linger reset{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fd);
    auto connection = listener_->accept();
    ASSERT_TRUE(connection);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(dovrenna::serve_connection(*connection, port_), "gone");

    auto [token, answer] = exchange([this](int fd2) {
        const std::string next =
            "GET /?token=next HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n";
        ::send(fd2, next.data(), next.size(), 0);
    });
    EXPECT_EQ(token, "next");
}

}  // namespace

namespace {

bool connect_refused(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool refused = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0;
    ::close(fd);
    return refused;
}

// A sign-in worker's listener is stopped by its owner from another thread, whether the worker is
// already waiting in accept() or has not attached its listener yet.
TEST(SignInStop, StopWakesTheWaitingAcceptAndClosesThePort) {
    for (const bool stop_first : {false, true}) {
        auto bound = dovrenna::platform::LoopbackListener::bind_ephemeral();
        ASSERT_TRUE(bound) << bound.error().message;
        auto listener = std::move(*bound);
        const auto port = listener.port();
        ASSERT_TRUE(port);
        dovrenna::SignInStop stop;
        if (stop_first) {
            stop.stop();
        }
        std::optional<kelto::Result<dovrenna::platform::Connection>> accepted;
        std::thread waiter([&] {
            stop.attach(listener);
            accepted.emplace(listener.accept());
            stop.detach();
        });
        stop.stop();
        waiter.join();
        ASSERT_TRUE(accepted);
        EXPECT_FALSE(*accepted) << "stop_first=" << stop_first;
        EXPECT_TRUE(listener.stopped());
        EXPECT_FALSE(listener.accept());  // every later wait fails at once
        EXPECT_TRUE(connect_refused(*port));
    }
}

}  // namespace
