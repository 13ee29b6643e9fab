// TCP on the IPv4 loopback interface, just enough for the sign-in listener: bind to an ephemeral
// port, wait for new connections and for requests on the open ones together, one bounded receive,
// and complete writes. A listener can be stopped from another thread: that wakes its wait() and
// closes its port.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "kelto/error.hpp"

namespace dovrenna::platform {

class Connection {
  public:
    class Socket;
    explicit Connection(std::unique_ptr<Socket> socket);
    Connection(Connection&&) noexcept;
    Connection& operator=(Connection&&) noexcept;
    ~Connection();

    // One receive of at most buffer.size() bytes, waiting at most `limit` for the first byte. Any
    // failure or an expired limit gives 0 bytes.
    std::size_t receive_once(std::span<char> buffer, std::chrono::milliseconds limit);
    // Writes all of `bytes`, going on after partial writes and retrying interrupted ones. Stops
    // silently on any other error or on a write that takes nothing.
    void send_all(std::string_view bytes);

  private:
    friend class LoopbackListener;
    std::unique_ptr<Socket> socket_;
};

class LoopbackListener {
  public:
    // Binds 127.0.0.1:0 and listens.
    static kelto::Result<LoopbackListener> bind_ephemeral();
    LoopbackListener(LoopbackListener&&) noexcept;
    LoopbackListener& operator=(LoopbackListener&&) noexcept;
    ~LoopbackListener();

    // The port the system chose, read back from the socket.
    kelto::Result<std::uint16_t> port() const;

    // Blocks until a connection arrives or stop() is called; after stop() it fails at once.
    kelto::Result<Connection> accept();

    // What wait() saw.
    struct Readiness {
        bool stopped = false;               // stop() was called
        bool incoming = false;              // accept_ready() has a connection to give
        std::vector<std::size_t> readable;  // indices into `connections` with bytes to read, or closed
    };
    // Waits, until `deadline` at the latest, for any of: stop(), a new connection, bytes (or the
    // end) on one of `connections`. Spurious returns are allowed; a failed wait reports nothing.
    Readiness wait(std::span<Connection* const> connections, std::chrono::steady_clock::time_point deadline);
    // A connection that is waiting to be accepted, without blocking; nothing when there is none.
    std::optional<Connection> accept_ready();

    // Any thread, any number of times: wakes a waiting accept() or wait(), makes every later one
    // report the stop, and closes the port to new connections (on Linux by shutting the socket down,
    // which the owner releases when the listener goes; on Windows by closing it under a lock that
    // every use of the socket takes).
    void stop();
    bool stopped() const;

  private:
    class Socket;
    explicit LoopbackListener(std::unique_ptr<Socket> socket);
    std::unique_ptr<Socket> socket_;
};

}  // namespace dovrenna::platform
