// The sign-in listener's Winsock side, with real sockets on 127.0.0.1: what wait() reports for the
// listener and for open connections, the stop from another thread, and receives and writes on the
// non-blocking sockets that event selection leaves.
#include <winsock2.h>
// winsock2.h must come before windows.h, which the other headers pull in.
#include <gtest/gtest.h>
#include <ws2tcpip.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sign_in/loopback_socket.hpp"

namespace {

using dovrenna::platform::Connection;
using dovrenna::platform::LoopbackListener;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The test's side of a connection: a plain blocking Winsock client.
class Client {
  public:
    explicit Client(std::uint16_t port) : socket_(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    ~Client() { close(); }

    bool connected() const { return connected_; }
    void send(const std::string& bytes) const {
        ::send(socket_, bytes.data(), static_cast<int>(bytes.size()), 0);
    }
    void close() {
        if (socket_ != INVALID_SOCKET) {
            ::closesocket(socket_);
            socket_ = INVALID_SOCKET;
        }
    }
    // Everything until the other side closes.
    std::string read_all() const {
        std::string out;
        char buffer[65536];
        for (int n; (n = ::recv(socket_, buffer, sizeof buffer, 0)) > 0;) {
            out.append(buffer, static_cast<std::size_t>(n));
        }
        return out;
    }

  private:
    SOCKET socket_;
    bool connected_ = false;
};

class LoopbackSocket : public ::testing::Test {
  protected:
    void SetUp() override {
        auto bound = LoopbackListener::bind_ephemeral();
        ASSERT_TRUE(bound) << bound.error().message;
        listener_.emplace(std::move(*bound));
        auto port = listener_->port();
        ASSERT_TRUE(port) << port.error().message;
        port_ = *port;
    }

    // Waits until `connections` show something (or `patience` runs out), as the sign-in loop does.
    LoopbackListener::Readiness wait_for(std::vector<Connection*> connections, milliseconds patience) {
        const auto deadline = Clock::now() + patience;
        for (;;) {
            auto ready = listener_->wait(connections, deadline);
            if (ready.stopped || ready.incoming || !ready.readable.empty() || Clock::now() >= deadline) {
                return ready;
            }
        }
    }

    // A client connected and the listener's side of it.
    Connection accept_one(Client& client) {
        EXPECT_TRUE(client.connected());
        EXPECT_TRUE(wait_for({}, milliseconds(10'000)).incoming);
        auto connection = listener_->accept_ready();
        EXPECT_TRUE(connection.has_value());
        return *std::move(connection);
    }

    std::optional<LoopbackListener> listener_;
    std::uint16_t port_ = 0;
};

TEST_F(LoopbackSocket, NothingToReportWaitsUntilTheDeadline) {
    const auto started = Clock::now();
    const auto ready = listener_->wait({}, started + milliseconds(300));
    EXPECT_FALSE(ready.stopped);
    EXPECT_FALSE(ready.incoming);
    EXPECT_TRUE(ready.readable.empty());
    EXPECT_LT(Clock::now() - started, milliseconds(5'000));
    EXPECT_FALSE(listener_->accept_ready().has_value());  // nothing pending: no wait, no connection
}

TEST_F(LoopbackSocket, ANewConnectionIsReportedAndAcceptedWithoutBlocking) {
    Client client(port_);
    ASSERT_TRUE(client.connected());
    const auto ready = wait_for({}, milliseconds(10'000));
    EXPECT_TRUE(ready.incoming);
    EXPECT_FALSE(ready.stopped);
    auto connection = listener_->accept_ready();
    ASSERT_TRUE(connection.has_value());
    EXPECT_FALSE(listener_->accept_ready().has_value());  // the only one was taken
    // A later wait does not report it again.
    const auto after = listener_->wait({}, Clock::now() + milliseconds(200));
    EXPECT_FALSE(after.incoming);
}

TEST_F(LoopbackSocket, OnlyConnectionsWithBytesOrTheirEndAreReadable) {
    // One at a time, so that each listener-side connection is known to be its client's.
    Client quiet(port_);
    Connection first = accept_one(quiet);
    Client talking(port_);
    Connection second = accept_one(talking);
    Client leaving(port_);
    Connection third = accept_one(leaving);
    const std::vector<Connection*> open{&first, &second, &third};

    EXPECT_TRUE(listener_->wait(open, Clock::now() + milliseconds(200)).readable.empty());

    talking.send("GET /?token=t HTTP/1.1\r\n\r\n");
    auto ready = wait_for(open, milliseconds(10'000));
    ASSERT_EQ(ready.readable, std::vector<std::size_t>{1});

    // Bytes that nobody has read yet are reported again by the next wait.
    ready = wait_for(open, milliseconds(10'000));
    ASSERT_EQ(ready.readable, std::vector<std::size_t>{1});
    char buffer[64];
    EXPECT_EQ(std::string(buffer, second.receive_once(buffer, milliseconds(0))),
              "GET /?token=t HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(listener_->wait(open, Clock::now() + milliseconds(200)).readable.empty());

    leaving.close();
    ready = wait_for(open, milliseconds(10'000));
    ASSERT_EQ(ready.readable, std::vector<std::size_t>{2});
    EXPECT_EQ(third.receive_once(buffer, milliseconds(0)), 0u);

    // More bytes on a connection that was read before wake the wait again.
    talking.send("more");
    ready = wait_for({&first, &second}, milliseconds(10'000));
    ASSERT_EQ(ready.readable, std::vector<std::size_t>{1});
    EXPECT_EQ(std::string(buffer, second.receive_once(buffer, milliseconds(0))), "more");
}

TEST_F(LoopbackSocket, BytesArrivingDuringTheWaitWakeIt) {
    Client client(port_);
    Connection connection = accept_one(client);
    const std::vector<Connection*> open{&connection};
    auto waited = std::async(std::launch::async, [&] {
        const auto started = Clock::now();
        auto ready = listener_->wait(open, started + milliseconds(30'000));
        return std::pair{ready, Clock::now() - started};
    });
    std::this_thread::sleep_for(milliseconds(300));
    client.send("x");
    const auto [ready, took] = waited.get();
    EXPECT_EQ(ready.readable, std::vector<std::size_t>{0});
    EXPECT_LT(took, milliseconds(10'000));
}

TEST_F(LoopbackSocket, StopFromAnotherThreadWakesTheWaitAndClosesThePort) {
    Client client(port_);
    Connection connection = accept_one(client);
    const std::vector<Connection*> open{&connection};
    auto waited = std::async(std::launch::async, [&] {
        const auto started = Clock::now();
        auto ready = listener_->wait(open, started + milliseconds(60'000));
        return std::pair{ready, Clock::now() - started};
    });
    std::this_thread::sleep_for(milliseconds(300));
    listener_->stop();
    const auto [ready, took] = waited.get();
    EXPECT_TRUE(ready.stopped);
    EXPECT_FALSE(ready.incoming);
    EXPECT_LT(took, milliseconds(10'000));

    EXPECT_TRUE(listener_->stopped());
    EXPECT_FALSE(Client(port_).connected());  // the port refuses new connections
    const auto started = Clock::now();
    EXPECT_TRUE(listener_->wait(open, Clock::now() + milliseconds(30'000)).stopped);  // at once
    EXPECT_LT(Clock::now() - started, milliseconds(5'000));
    EXPECT_FALSE(listener_->accept_ready().has_value());
    EXPECT_FALSE(listener_->accept());
    EXPECT_FALSE(listener_->port());
    // The connections that were open stay usable by their owner.
    connection.send_all("bye");
    { auto closing = std::move(connection); }
    EXPECT_EQ(client.read_all(), "bye");
}

TEST_F(LoopbackSocket, StopFromAnotherThreadWakesABlockedAccept) {
    auto accepted = std::async(std::launch::async, [&] { return listener_->accept(); });
    std::this_thread::sleep_for(milliseconds(300));
    listener_->stop();
    ASSERT_EQ(accepted.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(accepted.get());
    EXPECT_FALSE(Client(port_).connected());
}

TEST_F(LoopbackSocket, BlockingAcceptTakesAConnectionThatComesLater) {
    auto accepted = std::async(std::launch::async, [&] { return listener_->accept(); });
    std::this_thread::sleep_for(milliseconds(300));
    Client client(port_);
    ASSERT_TRUE(client.connected());
    ASSERT_EQ(accepted.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    auto connection = accepted.get();
    ASSERT_TRUE(connection) << connection.error().message;
    client.send("hello");
    char buffer[16];
    EXPECT_EQ(std::string(buffer, connection->receive_once(buffer, milliseconds(10'000))), "hello");
}

TEST_F(LoopbackSocket, ReceiveWaitsForTheFirstByteOnlyWithinItsLimit) {
    Client client(port_);
    Connection connection = accept_one(client);
    char buffer[16];
    auto started = Clock::now();
    EXPECT_EQ(connection.receive_once(buffer, milliseconds(300)), 0u);
    const auto idle = Clock::now() - started;
    EXPECT_GE(idle, milliseconds(250));
    EXPECT_LT(idle, milliseconds(5'000));

    // The socket is non-blocking underneath, yet a receive still waits for bytes within its limit.
    auto sender = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(milliseconds(300));
        client.send("late");
    });
    EXPECT_EQ(std::string(buffer, connection.receive_once(buffer, milliseconds(10'000))), "late");
    sender.get();
}

TEST_F(LoopbackSocket, SendAllWritesEverythingToASlowReader) {
    Client client(port_);
    Connection connection = accept_one(client);
    // Far more than the socket buffers hold, so that writes find the window full and must wait.
    std::string payload(16 * 1024 * 1024, '\0');
    for (std::size_t i = 0; i < payload.size(); ++i) {
        payload[i] = static_cast<char>('a' + i % 26);
    }
    auto reader = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(milliseconds(500));
        return client.read_all();
    });
    connection.send_all(payload);
    { auto closing = std::move(connection); }  // closing ends the reader's read
    const std::string received = reader.get();
    EXPECT_EQ(received.size(), payload.size());
    EXPECT_TRUE(received == payload);
}

}  // namespace
