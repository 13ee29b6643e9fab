#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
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

class LoopbackListener::Socket {
  public:
    explicit Socket(Descriptor fd) : fd(std::move(fd)) {}
    Descriptor fd;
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
    Descriptor fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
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
    return LoopbackListener(std::make_unique<Socket>(std::move(fd)));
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
    if (stopped()) {
        return kelto::fail(kelto::Error::Kind::other, "the listener was stopped");
    }
    Descriptor fd(::accept4(socket_->fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!fd) {
        return std::unexpected(kelto::from_errno(errno, "accept"));
    }
    return Connection(std::make_unique<Connection::Socket>(std::move(fd)));
}

void LoopbackListener::stop() {
    socket_->stopped = true;
    // On Linux, shutting a listening socket down wakes a thread blocked in accept() (with EINVAL) and
    // makes later calls fail; closing it would not wake that thread, and could hand its number to
    // another file while accept() still holds it.
    ::shutdown(socket_->fd.get(), SHUT_RDWR);
}

bool LoopbackListener::stopped() const {
    return socket_->stopped.load();
}

}  // namespace dovrenna::platform
