#include "sign_in.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <thread>
#include <utility>

#include "kelto/script.hpp"
#include "kelto/url.hpp"
#include "loopback_exchange.hpp"
#include "product.hpp"

namespace dovrenna {

std::string sign_in_url(std::string_view service_origin, std::uint16_t port) {
    return std::string(service_origin) + "/app-login?port=" + std::to_string(port);
}

std::string token_hand_back_script(std::string_view token, std::string_view service_origin) {
    // The token is a secret: a page of another site shown in the window must not receive it.
    const std::string origin = kelto::origin_of(service_origin).value_or(std::string(service_origin));
    return "if (window.location.origin === " + kelto::js_single_quoted(origin) +
           " && window.__appGoogleToken) { window.__appGoogleToken(" + kelto::js_single_quoted(token) +
           "); } void 0;";
}

std::optional<std::string> serve_connection(platform::Connection& connection, std::uint16_t port,
                                            std::chrono::milliseconds receive_limit) {
    std::array<char, kReceiveBufferBytes> buffer;
    const std::size_t received = connection.receive_once(buffer, receive_limit);
    std::optional<std::string> token = token_from_request(std::string_view(buffer.data(), received), port);
    connection.send_all(answer_for(token));
    return token;
}

void SignInStop::stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    if (listener_ != nullptr) {
        listener_->stop();
    }
}

void SignInStop::attach(platform::LoopbackListener& listener) {
    std::lock_guard lock(mutex_);
    listener_ = &listener;
    if (stopped_) {
        listener.stop();
    }
}

void SignInStop::detach() {
    std::lock_guard lock(mutex_);
    listener_ = nullptr;
}

namespace {

using Clock = std::chrono::steady_clock;

// The connections of one sign-in that have not sent their request yet, each with its deadline.
class WaitingConnections {
  public:
    WaitingConnections(std::uint16_t port, const SignInOptions& options) : port_(port), options_(options) {}

    void add(platform::Connection connection) {
        if (waiting_.size() >= options_.max_connections) {
            waiting_.front().connection.send_all(kEmptyAnswer);
            waiting_.erase(waiting_.begin());
        }
        waiting_.push_back({std::move(connection), Clock::now() + options_.receive_limit});
    }

    // The empty answer for every connection whose time is up.
    void answer_late_ones() {
        const auto now = Clock::now();
        std::erase_if(waiting_, [&](Waiting& waiting) {
            if (waiting.deadline > now) {
                return false;
            }
            waiting.connection.send_all(kEmptyAnswer);
            return true;
        });
    }

    // Serves the connections at `indices` (ascending), which have their request (or their end), and
    // closes them; returns the first token that counts. The connection that brought it stays open
    // until these connections go, after the token has been handed on.
    std::optional<std::string> serve(const std::vector<std::size_t>& indices) {
        for (auto it = indices.rbegin(); it != indices.rend(); ++it) {
            auto token = serve_connection(waiting_[*it].connection, port_, std::chrono::milliseconds(0));
            if (token) {
                return token;
            }
            waiting_.erase(waiting_.begin() + static_cast<std::ptrdiff_t>(*it));
        }
        return std::nullopt;
    }

    std::vector<platform::Connection*> views() {
        std::vector<platform::Connection*> out;
        out.reserve(waiting_.size());
        for (auto& waiting : waiting_) {
            out.push_back(&waiting.connection);
        }
        return out;
    }

    Clock::time_point next_deadline(Clock::time_point latest) const {
        for (const auto& waiting : waiting_) {
            latest = std::min(latest, waiting.deadline);
        }
        return latest;
    }

  private:
    struct Waiting {
        platform::Connection connection;
        Clock::time_point deadline;
    };
    std::uint16_t port_;
    const SignInOptions& options_;
    std::vector<Waiting> waiting_;
};

// Waits on the listener and every open connection together, until a request carries a token that
// counts, the sign-in expires, or the owner stops it.
std::optional<std::string> wait_for_token(platform::LoopbackListener& listener,
                                          WaitingConnections& connections, const SignInOptions& options) {
    const auto expires = Clock::now() + options.expiry;
    while (!listener.stopped() && Clock::now() < expires) {
        connections.answer_late_ones();
        const auto views = connections.views();
        const auto ready = listener.wait(views, connections.next_deadline(expires));
        if (ready.stopped) {
            break;
        }
        if (auto token = connections.serve(ready.readable)) {
            return token;
        }
        while (ready.incoming) {
            auto connection = listener.accept_ready();
            if (!connection) {
                break;
            }
            connections.add(*std::move(connection));
        }
    }
    return std::nullopt;
}

}  // namespace

void run_sign_in_worker(const kelto::ShellHandle& shell, const std::string& service_origin, SignInStop& stop,
                        const SignInOptions& options) {
    auto listener = platform::LoopbackListener::bind_ephemeral();
    if (!listener) {
        return;
    }
    auto port = listener->port();
    if (!port) {
        return;
    }
    stop.attach(*listener);
    // Detached before the listener goes, whichever way the wait ends.
    const std::unique_ptr<SignInStop, decltype([](SignInStop* s) { s->detach(); })> attached(&stop);
    const std::string url = sign_in_url(service_origin, *port);
    if (options.open_browser) {
        options.open_browser(url);
    } else {
        shell.open_in_default_browser(url);
    }
    WaitingConnections connections(*port, options);
    const std::optional<std::string> token = wait_for_token(*listener, connections, options);
    if (!token) {
        return;  // stopped or expired: the listener and the connections close here
    }
    if (auto window = shell.window(kWindowLabel)) {
        window->evaluate_script(token_hand_back_script(*token, service_origin));
        window->request_focus();
    }
}  // the connections, the listener and the handle are released here

}  // namespace dovrenna
