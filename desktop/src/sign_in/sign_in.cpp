#include "sign_in.hpp"

#include <array>
#include <memory>
#include <thread>
#include <utility>

#include "kelto/process.hpp"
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

std::optional<std::string> serve_connection(platform::Connection& connection,
                                            std::chrono::milliseconds receive_limit) {
    std::array<char, kReceiveBufferBytes> buffer;
    const std::size_t received = connection.receive_once(buffer, receive_limit);
    std::optional<std::string> token = token_from_request(std::string_view(buffer.data(), received));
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

void run_sign_in_worker(const kelto::ShellHandle& shell, const std::string& service_origin,
                        SignInStop& stop) {
    auto listener = platform::LoopbackListener::bind_ephemeral();
    if (!listener) {
        return;
    }
    auto port = listener->port();
    if (!port) {
        return;
    }
    stop.attach(*listener);
    // Detached before the listener goes, whichever way the loop ends.
    const std::unique_ptr<SignInStop, decltype([](SignInStop* s) { s->detach(); })> attached(&stop);
    kelto::open_in_default_browser(sign_in_url(service_origin, *port));
    while (!listener->stopped()) {
        auto connection = listener->accept();
        if (!connection) {
            // A failed accept does not end the sign-in; the pause keeps a persistent failure (out of
            // descriptors, say) from spinning a core.
            if (!listener->stopped()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            continue;
        }
        std::optional<std::string> token = serve_connection(*connection);
        if (!token) {
            continue;
        }
        if (auto window = shell.window(kWindowLabel)) {
            window->evaluate_script(token_hand_back_script(*token, service_origin));
            window->request_focus();
        }
        return;  // the connection, the listener and the handle are released here
    }
}

}  // namespace dovrenna
