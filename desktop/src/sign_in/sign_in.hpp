// Sign-in in the user's default browser: a loopback listener catches the browser's return with the
// token, which is handed to the page in window `main`.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "kelto/shell.hpp"
#include "loopback_socket.hpp"

namespace dovrenna {

// How long one connection may keep the listener waiting for its request. Browsers open speculative
// connections that never send anything; with connections served one at a time, such a socket would
// hold the real request behind it until the browser gives it up.
inline constexpr std::chrono::milliseconds kReceiveTimeLimit{1000};

// "<service origin>/app-login?port=N"
std::string sign_in_url(std::string_view service_origin, std::uint16_t port);

// The script that hands `token` to the page: it calls window.__appGoogleToken only when the page is
// on `service_origin` and defines that function.
std::string token_hand_back_script(std::string_view token, std::string_view service_origin);

// Serves one connection: one receive, one answer. Returns the token if the request carried one.
std::optional<std::string> serve_connection(platform::Connection& connection,
                                            std::chrono::milliseconds receive_limit = kReceiveTimeLimit);

// How the owner of a sign-in worker ends it early: stop() wakes the worker's accept() (and any later
// one) so that the worker closes its port and returns. Safe from any thread, before, during or after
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
void run_sign_in_worker(const kelto::ShellHandle& shell, const std::string& service_origin, SignInStop& stop);

}  // namespace dovrenna
