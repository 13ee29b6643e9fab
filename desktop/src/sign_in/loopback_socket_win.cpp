#include <winsock2.h>
// winsock2.h must come before windows.h, which the other headers pull in.
#include <ws2tcpip.h>

#include <atomic>
#include <utility>

#include "kelto/handle.hpp"
#include "loopback_socket.hpp"

namespace dovrenna::platform {
namespace {

struct CloseSocket {
    void operator()(SOCKET socket) const { ::closesocket(socket); }
};
using OwnedSocket = kelto::unique_handle<SOCKET, CloseSocket, INVALID_SOCKET>;

struct CloseEvent {
    void operator()(WSAEVENT event) const { WSACloseEvent(event); }
};
using OwnedEvent = kelto::unique_handle<WSAEVENT, CloseEvent>;

kelto::Error winsock_error(const char* what) {
    return kelto::from_win32(static_cast<unsigned long>(WSAGetLastError()), what);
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

class Connection::Socket {
  public:
    explicit Socket(OwnedSocket socket) : socket(std::move(socket)) {}
    OwnedSocket socket;
};

// The listener waits in WSAWaitForMultipleEvents on two events: its socket's FD_ACCEPT and a stop
// event that stop() sets. Closing a socket that another thread is blocked on would wake it, but
// Windows may hand the same socket number to the next socket at once; the stop event has no such race.
class LoopbackListener::Socket {
  public:
    OwnedSocket socket;
    OwnedEvent accept_ready;
    OwnedEvent stop_requested;
    std::atomic<bool> stopped{false};
};

Connection::Connection(std::unique_ptr<Socket> socket) : socket_(std::move(socket)) {}
Connection::Connection(Connection&&) noexcept = default;
Connection& Connection::operator=(Connection&&) noexcept = default;
Connection::~Connection() = default;

std::size_t Connection::receive_once(std::span<char> buffer, std::chrono::milliseconds limit) {
    WSAPOLLFD waiting{socket_->socket.get(), POLLRDNORM, 0};
    if (WSAPoll(&waiting, 1, static_cast<INT>(limit.count())) <= 0) {
        return 0;
    }
    const int received = ::recv(socket_->socket.get(), buffer.data(), static_cast<int>(buffer.size()), 0);
    return received > 0 ? static_cast<std::size_t>(received) : 0;
}

void Connection::send_all(std::string_view bytes) {
    while (!bytes.empty()) {
        const int sent = ::send(socket_->socket.get(), bytes.data(), static_cast<int>(bytes.size()), 0);
        if (sent == SOCKET_ERROR && WSAGetLastError() == WSAEINTR) {
            continue;
        }
        if (sent <= 0) {
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

kelto::Result<LoopbackListener> LoopbackListener::bind_ephemeral() {
    if (!winsock_ready()) {
        return kelto::fail(kelto::Error::Kind::unavailable, "Winsock could not be started");
    }
    auto state = std::make_unique<Socket>();
    // WSA_FLAG_NO_HANDLE_INHERIT: processes that the program starts (reg.exe, cmd) must not hold
    // the listener open.
    state->socket.reset(
        ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT));
    if (!state->socket) {
        return std::unexpected(winsock_error("socket"));
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(state->socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return std::unexpected(winsock_error("bind"));
    }
    if (::listen(state->socket.get(), SOMAXCONN) != 0) {
        return std::unexpected(winsock_error("listen"));
    }
    state->accept_ready.reset(WSACreateEvent());
    state->stop_requested.reset(WSACreateEvent());
    if (!state->accept_ready || !state->stop_requested) {
        return std::unexpected(winsock_error("WSACreateEvent"));
    }
    if (WSAEventSelect(state->socket.get(), state->accept_ready.get(), FD_ACCEPT) != 0) {
        return std::unexpected(winsock_error("WSAEventSelect"));
    }
    return LoopbackListener(std::move(state));
}

LoopbackListener::LoopbackListener(std::unique_ptr<Socket> socket) : socket_(std::move(socket)) {}
LoopbackListener::LoopbackListener(LoopbackListener&&) noexcept = default;
LoopbackListener& LoopbackListener::operator=(LoopbackListener&&) noexcept = default;
LoopbackListener::~LoopbackListener() = default;

kelto::Result<std::uint16_t> LoopbackListener::port() const {
    sockaddr_in address{};
    int length = sizeof address;
    if (::getsockname(socket_->socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return std::unexpected(winsock_error("getsockname"));
    }
    return ntohs(address.sin_port);
}

kelto::Result<Connection> LoopbackListener::accept() {
    for (;;) {
        if (stopped()) {
            return kelto::fail(kelto::Error::Kind::other, "the listener was stopped");
        }
        OwnedSocket accepted(::accept(socket_->socket.get(), nullptr, nullptr));
        if (accepted) {
            // An accepted socket inherits the listener's event selection and non-blocking mode: undo
            // both, so that the connection's receive and send behave as plain blocking calls.
            u_long blocking = 0;
            WSAEventSelect(accepted.get(), nullptr, 0);
            ioctlsocket(accepted.get(), FIONBIO, &blocking);
            return Connection(std::make_unique<Connection::Socket>(std::move(accepted)));
        }
        if (WSAGetLastError() != WSAEWOULDBLOCK) {
            return std::unexpected(winsock_error("accept"));
        }
        const WSAEVENT events[] = {socket_->accept_ready.get(), socket_->stop_requested.get()};
        const DWORD woken = WSAWaitForMultipleEvents(2, events, FALSE, WSA_INFINITE, FALSE);
        if (woken == WSA_WAIT_EVENT_0) {
            WSANETWORKEVENTS happened{};
            WSAEnumNetworkEvents(socket_->socket.get(), socket_->accept_ready.get(), &happened);  // resets it
        } else if (woken != WSA_WAIT_EVENT_0 + 1) {
            return std::unexpected(winsock_error("WSAWaitForMultipleEvents"));
        }
    }
}

void LoopbackListener::stop() {
    socket_->stopped = true;
    WSASetEvent(socket_->stop_requested.get());
}

bool LoopbackListener::stopped() const {
    return socket_->stopped.load();
}

}  // namespace dovrenna::platform
