#include <winsock2.h>
// winsock2.h must come before windows.h, which the other headers pull in.
#include <ws2tcpip.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <mutex>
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

// WSAWaitForMultipleEvents takes at most WSA_MAXIMUM_WAIT_EVENTS (64) events: the stop event, the
// listener's and one for each connection. Connections beyond this are still looked at on every
// wake-up, but their own traffic does not wake the wait (the caller keeps far fewer open).
constexpr std::size_t kMaxWatchedConnections = WSA_MAXIMUM_WAIT_EVENTS - 2;

// How long send_all() waits for room when the client's receive window is full. The sockets are
// non-blocking (event selection makes them so), and a client that takes nothing for this long is not
// reading its answer.
constexpr INT kSendPatienceMs = 5000;

// What wait() and receive_once() treat as "something to read": bytes, the client's end, or an error
// that the next receive reports.
constexpr SHORT kReadable = POLLRDNORM | POLLHUP | POLLERR;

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

// Milliseconds from now until `deadline`, rounded up, at least 0 and at most a minute (the callers
// allow a wait to return early).
DWORD milliseconds_until(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<DWORD>(std::clamp<std::int64_t>(left.count(), 0, 60'000));
}

}  // namespace

// A connection's socket and the event that its reads and its end set. Declared in this order so that
// the socket closes before its event goes.
class Connection::Socket {
  public:
    Socket(OwnedSocket socket, OwnedEvent ready) : ready(std::move(ready)), socket(std::move(socket)) {}
    OwnedEvent ready;
    OwnedSocket socket;
};

// The listener waits in WSAWaitForMultipleEvents on events only: its socket's FD_ACCEPT, one
// FD_READ|FD_CLOSE event per connection, and a stop event that stop() sets. stop() closes the
// listening socket, since Windows has no other way to refuse new connections on its port; Windows may
// hand the same socket number to the next socket at once, so every use of the number happens under
// `mutex` and after checking that the socket is still open.
class LoopbackListener::Socket {
  public:
    std::mutex mutex;
    OwnedEvent accept_ready;
    OwnedEvent stop_requested;
    std::atomic<bool> stopped{false};
    OwnedSocket socket;  // empty once stopped
};

namespace {

// An accepted socket with its own event selection. The selection makes the socket non-blocking;
// receive_once() and send_all() wait with WSAPoll where a blocking call would have waited. Nothing
// when the socket cannot be set up (it is then closed).
std::optional<Connection> make_connection(OwnedSocket accepted) {
    // Processes that the program starts (reg.exe, cmd and the browser it launches) must not hold the
    // connection open.
    SetHandleInformation(reinterpret_cast<HANDLE>(accepted.get()), HANDLE_FLAG_INHERIT, 0);
    OwnedEvent ready(WSACreateEvent());
    // The accepted socket inherits the listener's selection (FD_ACCEPT on the listener's event): this
    // replaces it.
    if (!ready || WSAEventSelect(accepted.get(), ready.get(), FD_READ | FD_CLOSE) != 0) {
        return std::nullopt;
    }
    return Connection(std::make_unique<Connection::Socket>(std::move(accepted), std::move(ready)));
}

}  // namespace

Connection::Connection(std::unique_ptr<Socket> socket) : socket_(std::move(socket)) {}
Connection::Connection(Connection&&) noexcept = default;
Connection& Connection::operator=(Connection&&) noexcept = default;
Connection::~Connection() = default;

std::size_t Connection::receive_once(std::span<char> buffer, std::chrono::milliseconds limit) {
    const SOCKET socket = socket_->socket.get();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const int size = static_cast<int>(std::min<std::size_t>(buffer.size(), INT_MAX));
    for (;;) {
        WSAPOLLFD waiting{socket, POLLRDNORM, 0};
        if (WSAPoll(&waiting, 1, static_cast<INT>(milliseconds_until(deadline))) <= 0) {
            return 0;
        }
        const int received = ::recv(socket, buffer.data(), size, 0);
        if (received >= 0) {
            return static_cast<std::size_t>(received);
        }
        // A readiness that the receive does not confirm: wait again, within the same limit.
        if (WSAGetLastError() != WSAEWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
            return 0;
        }
    }
}

void Connection::send_all(std::string_view bytes) {
    const SOCKET socket = socket_->socket.get();
    while (!bytes.empty()) {
        const int size = static_cast<int>(std::min<std::size_t>(bytes.size(), INT_MAX));
        const int sent = ::send(socket, bytes.data(), size, 0);
        if (sent > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        if (sent == SOCKET_ERROR) {
            const int error = WSAGetLastError();
            if (error == WSAEINTR) {
                continue;
            }
            WSAPOLLFD room{socket, POLLWRNORM, 0};
            if (error == WSAEWOULDBLOCK && WSAPoll(&room, 1, kSendPatienceMs) > 0 &&
                (room.revents & POLLWRNORM) != 0) {
                continue;
            }
        }
        return;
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
    // Without it another program could bind the same address and port with SO_REUSEADDR and take the
    // browser's return, token included.
    const BOOL exclusive = TRUE;
    if (::setsockopt(state->socket.get(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                     reinterpret_cast<const char*>(&exclusive), sizeof exclusive) != 0) {
        return std::unexpected(winsock_error("setsockopt SO_EXCLUSIVEADDRUSE"));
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
    std::lock_guard lock(socket_->mutex);
    if (!socket_->socket) {
        return kelto::fail(kelto::Error::Kind::other, "the listener was stopped");
    }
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
        OwnedSocket accepted;
        int error = 0;
        {
            std::lock_guard lock(socket_->mutex);
            if (!socket_->socket) {
                return kelto::fail(kelto::Error::Kind::other, "the listener was stopped");
            }
            // Clears the record and the event before looking; the accept below, even a failed one,
            // lets the next connection set the event again.
            WSANETWORKEVENTS happened{};
            WSAEnumNetworkEvents(socket_->socket.get(), socket_->accept_ready.get(), &happened);
            accepted.reset(::accept(socket_->socket.get(), nullptr, nullptr));
            error = WSAGetLastError();
        }
        if (accepted) {
            if (auto connection = make_connection(std::move(accepted))) {
                return *std::move(connection);
            }
            return std::unexpected(winsock_error("WSAEventSelect"));
        }
        // A connection that its client reset before it was taken is simply gone.
        if (error != WSAEWOULDBLOCK && error != WSAECONNRESET) {
            return std::unexpected(kelto::from_win32(static_cast<unsigned long>(error), "accept"));
        }
        const WSAEVENT events[] = {socket_->accept_ready.get(), socket_->stop_requested.get()};
        if (WSAWaitForMultipleEvents(2, events, FALSE, WSA_INFINITE, FALSE) == WSA_WAIT_FAILED) {
            return std::unexpected(winsock_error("WSAWaitForMultipleEvents"));
        }
    }
}

LoopbackListener::Readiness LoopbackListener::wait(std::span<Connection* const> connections,
                                                   std::chrono::steady_clock::time_point deadline) {
    Readiness readiness;
    if (stopped()) {
        readiness.stopped = true;
        return readiness;
    }
    const std::span<Connection* const> watched =
        connections.first(std::min(connections.size(), kMaxWatchedConnections));

    // Clears every record and event first, then looks at the sockets themselves: whatever the look
    // misses sets its event again, and whatever was already there, unread or not accepted, the look
    // sees (Winsock signals a read or an accept once until the next recv or accept).
    for (Connection* connection : watched) {
        WSANETWORKEVENTS happened{};
        WSAEnumNetworkEvents(connection->socket_->socket.get(), connection->socket_->ready.get(), &happened);
    }
    {
        std::lock_guard lock(socket_->mutex);
        if (socket_->socket) {
            WSANETWORKEVENTS happened{};
            WSAEnumNetworkEvents(socket_->socket.get(), socket_->accept_ready.get(), &happened);
        }
    }
    auto look = [&] {
        std::vector<WSAPOLLFD> sockets;
        sockets.reserve(connections.size() + 1);
        for (const Connection* connection : connections) {
            sockets.push_back({connection->socket_->socket.get(), POLLRDNORM, 0});
        }
        std::unique_lock lock(socket_->mutex);
        const bool listening = static_cast<bool>(socket_->socket);
        if (listening) {
            sockets.push_back({socket_->socket.get(), POLLRDNORM, 0});
        }
        if (sockets.empty() || WSAPoll(sockets.data(), static_cast<ULONG>(sockets.size()), 0) <= 0) {
            return false;
        }
        lock.unlock();
        readiness.readable.clear();
        for (std::size_t i = 0; i < connections.size(); ++i) {
            if ((sockets[i].revents & kReadable) != 0) {
                readiness.readable.push_back(i);
            }
        }
        readiness.incoming = listening && (sockets.back().revents & POLLRDNORM) != 0;
        return readiness.incoming || !readiness.readable.empty();
    };

    if (!look()) {
        std::vector<WSAEVENT> events{socket_->stop_requested.get(), socket_->accept_ready.get()};
        for (const Connection* connection : watched) {
            events.push_back(connection->socket_->ready.get());
        }
        const DWORD woken = WSAWaitForMultipleEvents(static_cast<DWORD>(events.size()), events.data(), FALSE,
                                                     milliseconds_until(deadline), FALSE);
        if (woken != WSA_WAIT_FAILED && woken != WSA_WAIT_TIMEOUT) {
            look();
        }
    }
    readiness.stopped = stopped();
    if (readiness.stopped) {
        readiness.incoming = false;  // the port is closed: there is nothing to accept
    }
    return readiness;
}

std::optional<Connection> LoopbackListener::accept_ready() {
    OwnedSocket accepted;
    {
        std::lock_guard lock(socket_->mutex);
        if (stopped() || !socket_->socket) {
            return std::nullopt;
        }
        // The listener is non-blocking (event selection makes it so): with nothing pending this fails
        // at once, and the call lets the next connection set the accept event again.
        accepted.reset(::accept(socket_->socket.get(), nullptr, nullptr));
    }
    if (!accepted) {
        return std::nullopt;
    }
    return make_connection(std::move(accepted));
}

void LoopbackListener::stop() {
    socket_->stopped = true;
    {
        // Closing refuses new connections at once. Every other use of the socket's number holds this
        // lock and checks the socket first, so none can reach another socket that reuses the number.
        std::lock_guard lock(socket_->mutex);
        socket_->socket.reset();
    }
    WSASetEvent(socket_->stop_requested.get());
}

bool LoopbackListener::stopped() const {
    return socket_->stopped.load();
}

}  // namespace dovrenna::platform
