// Sign-in in the user's default browser: a loopback listener catches the browser's return with the
// token, which is handed to the page in window `main`.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "kelto/shell.hpp"
#include "loopback_socket.hpp"

namespace dovrenna {

// How long one connection may take to send its request. Browsers open speculative connections that
// never send anything; the worker waits on all its connections together, so such a socket holds no
// other request back, and after this long it gets the empty answer and is closed.
inline constexpr std::chrono::milliseconds kReceiveTimeLimit{1000};

struct SignInOptions {
    std::chrono::milliseconds receive_limit = kReceiveTimeLimit;
    // A sign-in that the player abandons ends after this long without a token: port closed, thread
    // ended.
    std::chrono::milliseconds expiry = std::chrono::minutes(10);
    // Connections waiting for their request at once; a further one makes the oldest get the empty
    // answer.
    std::size_t max_connections = 32;
    // Opens the sign-in page; empty: the player's default browser.
    std::function<void(const std::string& url)> open_browser;
};

// "<service origin>/app-login?port=N"
std::string sign_in_url(std::string_view service_origin, std::uint16_t port);

// The script that hands `token` to the page: it calls window.__appGoogleToken only when the page is
// on `service_origin` and defines that function.
std::string token_hand_back_script(std::string_view token, std::string_view service_origin);

// Serves one connection to the sign-in port `port`: one receive, one answer. Returns the token if the
// request carried one that counts.
std::optional<std::string> serve_connection(platform::Connection& connection, std::uint16_t port,
                                            std::chrono::milliseconds receive_limit = kReceiveTimeLimit);

// How the owner of a sign-in worker ends it early: stop() closes the worker's port and wakes its wait,
// so that the worker returns. Safe from any thread, before, during or after
// the worker's wait.
class SignInStop {
  public:
    void stop();
    // Worker thread: the listener that stop() reaches, from attach() until detach().
    void attach(platform::LoopbackListener& listener);
    void detach();

  private:
    std::mutex mutex_;
    platform::LoopbackListener* listener_ = nullptr;
    bool stopped_ = false;
};

// The sign-in worker's thread body. The thread owns the handle clone and the origin text it was
// started with; both are released when this returns, after a token or after `stop`.
void run_sign_in_worker(const kelto::ShellHandle& shell, const std::string& service_origin, SignInStop& stop,
                        const SignInOptions& options = {});

}  // namespace dovrenna
