#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <utility>

#include "kelto/handle.hpp"
#include "loopback_socket.hpp"

namespace dovrenna::platform {
namespace {

struct CloseDescriptor {
    void operator()(int fd) const { ::close(fd); }
};
using Descriptor = kelto::unique_handle<int, CloseDescriptor, -1>;

}  // namespace

class Connection::Socket {
  public:
    explicit Socket(Descriptor fd) : fd(std::move(fd)) {}
    Descriptor fd;
};

// The listener and an event counter that stop() bumps: wait() polls both, so a stop wakes it
// whatever the socket's state.
class LoopbackListener::Socket {
  public:
    Socket(Descriptor fd, Descriptor wake) : fd(std::move(fd)), wake(std::move(wake)) {}
    Descriptor fd;
    Descriptor wake;
    std::atomic<bool> stopped{false};
};

Connection::Connection(std::unique_ptr<Socket> socket) : socket_(std::move(socket)) {}
Connection::Connection(Connection&&) noexcept = default;
Connection& Connection::operator=(Connection&&) noexcept = default;
Connection::~Connection() = default;

std::size_t Connection::receive_once(std::span<char> buffer, std::chrono::milliseconds limit) {
    pollfd waiting{socket_->fd.get(), POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&waiting, 1, static_cast<int>(limit.count()));
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) {
        return 0;
    }
    ssize_t received;
    do {
        received = ::recv(socket_->fd.get(), buffer.data(), buffer.size(), 0);
    } while (received < 0 && errno == EINTR);
    return received > 0 ? static_cast<std::size_t>(received) : 0;
}

void Connection::send_all(std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL: a client that has gone away must not raise SIGPIPE in the whole program.
        const ssize_t sent = ::send(socket_->fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

kelto::Result<LoopbackListener> LoopbackListener::bind_ephemeral() {
    // Non-blocking, so that accepting a connection that the client dropped after the wait cannot block.
    Descriptor fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) {
        return std::unexpected(kelto::from_errno(errno, "socket"));
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return std::unexpected(kelto::from_errno(errno, "bind"));
    }
    if (::listen(fd.get(), SOMAXCONN) != 0) {
        return std::unexpected(kelto::from_errno(errno, "listen"));
    }
    Descriptor wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake) {
        return std::unexpected(kelto::from_errno(errno, "eventfd"));
    }
    return LoopbackListener(std::make_unique<Socket>(std::move(fd), std::move(wake)));
}

LoopbackListener::LoopbackListener(std::unique_ptr<Socket> socket) : socket_(std::move(socket)) {}
LoopbackListener::LoopbackListener(LoopbackListener&&) noexcept = default;
LoopbackListener& LoopbackListener::operator=(LoopbackListener&&) noexcept = default;
LoopbackListener::~LoopbackListener() = default;

kelto::Result<std::uint16_t> LoopbackListener::port() const {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(socket_->fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return std::unexpected(kelto::from_errno(errno, "getsockname"));
    }
    return ntohs(address.sin_port);
}

kelto::Result<Connection> LoopbackListener::accept() {
    for (;;) {
        if (stopped()) {
            return kelto::fail(kelto::Error::Kind::other, "the listener was stopped");
        }
        if (auto connection = accept_ready()) {
            return *std::move(connection);
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED) {
            return std::unexpected(kelto::from_errno(errno, "accept"));
        }
        std::array<pollfd, 2> watched{{{socket_->wake.get(), POLLIN, 0}, {socket_->fd.get(), POLLIN, 0}}};
        ::poll(watched.data(), watched.size(), -1);
    }
}

LoopbackListener::Readiness LoopbackListener::wait(std::span<Connection* const> connections,
                                                   std::chrono::steady_clock::time_point deadline) {
    Readiness readiness;
    if (stopped()) {
        readiness.stopped = true;
        return readiness;
    }
    std::vector<pollfd> watched;
    watched.reserve(connections.size() + 2);
    watched.push_back({socket_->wake.get(), POLLIN, 0});
    watched.push_back({socket_->fd.get(), POLLIN, 0});
    for (const Connection* connection : connections) {
        watched.push_back({connection->socket_->fd.get(), POLLIN, 0});
    }
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const int timeout = static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 60'000));
    if (::poll(watched.data(), watched.size(), timeout) <= 0) {
        readiness.stopped = stopped();
        return readiness;
    }
    readiness.stopped = stopped();
    readiness.incoming = (watched[1].revents & POLLIN) != 0;
    for (std::size_t i = 2; i < watched.size(); ++i) {
        if (watched[i].revents != 0) {
            readiness.readable.push_back(i - 2);
        }
    }
    return readiness;
}

std::optional<Connection> LoopbackListener::accept_ready() {
    if (stopped()) {
        return std::nullopt;
    }
    // The listener is non-blocking; on Linux the accepted socket does not inherit that, and is used
    // with blocking calls (receive_once polls first).
    Descriptor fd(::accept4(socket_->fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!fd) {
        return std::nullopt;
    }
    return Connection(std::make_unique<Connection::Socket>(std::move(fd)));
}

void LoopbackListener::stop() {
    socket_->stopped = true;
    const std::uint64_t one = 1;
    (void)::write(socket_->wake.get(), &one, sizeof one);
    // Shutting the listening socket down refuses new connections at once; it is closed only when its
    // owner releases it, so that no other thread can meet its number reused by another file.
    ::shutdown(socket_->fd.get(), SHUT_RDWR);
}

bool LoopbackListener::stopped() const {
    return socket_->stopped.load();
}

}  // namespace dovrenna::platform
