#include <winsock2.h>
// winsock2.h must come before windows.h, which the other headers pull in.
#include <ws2tcpip.h>

#include <utility>

#include "loopback_socket.hpp"

namespace dovrenna::platform {
namespace {

constexpr NativeSocket kClosed = INVALID_SOCKET;

std::string os_error(const char* what) {
    return std::string(what) + ": Winsock error " + std::to_string(WSAGetLastError());
}

void close_socket(NativeSocket socket) {
    if (socket != kClosed) {
        ::closesocket(socket);
    }
}

// Winsock is started once per process and left running; WSAStartup counts its callers, so a second
// start from another thread is harmless.
bool winsock_ready() {
    static const bool ready = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return ready;
}

}  // namespace

Connection::Connection(Connection&& other) noexcept : socket_(std::exchange(other.socket_, kClosed)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        close_socket(socket_);
        socket_ = std::exchange(other.socket_, kClosed);
    }
    return *this;
}

Connection::~Connection() {
    close_socket(socket_);
}

std::size_t Connection::receive_once(std::span<char> buffer, std::chrono::milliseconds limit) {
    WSAPOLLFD waiting{socket_, POLLRDNORM, 0};
    if (WSAPoll(&waiting, 1, static_cast<INT>(limit.count())) <= 0) {
        return 0;
    }
    const int received = ::recv(socket_, buffer.data(), static_cast<int>(buffer.size()), 0);
    return received > 0 ? static_cast<std::size_t>(received) : 0;
}

void Connection::send_all(std::string_view bytes) {
    while (!bytes.empty()) {
        const int sent = ::send(socket_, bytes.data(), static_cast<int>(bytes.size()), 0);
        if (sent == SOCKET_ERROR && WSAGetLastError() == WSAEINTR) {
            continue;
        }
        if (sent <= 0) {
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

std::expected<LoopbackListener, std::string> LoopbackListener::bind_ephemeral() {
    if (!winsock_ready()) {
        return std::unexpected(std::string("Winsock could not be started"));
    }
    // WSA_FLAG_NO_HANDLE_INHERIT: processes that the program starts (reg.exe, cmd) must not hold
    // the listener open.
    const SOCKET socket = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET) {
        return std::unexpected(os_error("socket"));
    }
    LoopbackListener listener(socket);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return std::unexpected(os_error("bind"));
    }
    if (::listen(socket, SOMAXCONN) != 0) {
        return std::unexpected(os_error("listen"));
    }
    return listener;
}

LoopbackListener::LoopbackListener(LoopbackListener&& other) noexcept
    : socket_(std::exchange(other.socket_, kClosed)) {}

LoopbackListener& LoopbackListener::operator=(LoopbackListener&& other) noexcept {
    if (this != &other) {
        close_socket(socket_);
        socket_ = std::exchange(other.socket_, kClosed);
    }
    return *this;
}

LoopbackListener::~LoopbackListener() {
    close_socket(socket_);
}

std::expected<std::uint16_t, std::string> LoopbackListener::port() const {
    sockaddr_in address{};
    int length = sizeof address;
    if (::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return std::unexpected(os_error("getsockname"));
    }
    return ntohs(address.sin_port);
}

std::expected<Connection, std::string> LoopbackListener::accept() {
    const SOCKET socket = ::accept(socket_, nullptr, nullptr);
    if (socket == INVALID_SOCKET) {
        return std::unexpected(os_error("accept"));
    }
    return Connection(socket);
}

}  // namespace dovrenna::platform
