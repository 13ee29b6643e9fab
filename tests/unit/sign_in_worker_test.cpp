// The sign-in worker on real loopback sockets, against a shell whose backend records what the worker
// hands to the UI thread.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell_core.hpp"
#include "sign_in/sign_in.hpp"

namespace {

using namespace std::chrono_literals;

class RecordingBackend final : public kelto::detail::Backend {
  public:
    kelto::Result<void> init(const kelto::BuiltInConfig&) override { return {}; }
    void run(std::function<void()>) override {}
    void quit() override {}
    kelto::Result<kelto::detail::WindowId> create_window(kelto::detail::WindowDescription,
                                                         std::function<void()>) override {
        return kelto::fail(kelto::Error::Kind::unavailable, "no windows here");
    }
    void post(std::function<void()> task) override {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    void evaluate_script(kelto::detail::WindowId, const std::string& script) override {
        scripts_.push_back(script);
    }
    void focus(kelto::detail::WindowId, std::string_view) override {}
    void open_in_default_browser(std::string url) override { opened.push_back(std::move(url)); }
    std::vector<std::string> opened;
    std::optional<WindowState> window_state(kelto::detail::WindowId) override { return std::nullopt; }

    // Runs what was posted, on the calling thread, and returns the scripts evaluated so far.
    std::vector<std::string> scripts() {
        std::vector<std::function<void()>> ready;
        {
            std::lock_guard lock(mutex_);
            ready.swap(tasks_);
        }
        for (auto& task : ready) {
            task();
        }
        return scripts_;
    }

  private:
    std::mutex mutex_;
    std::vector<std::function<void()>> tasks_;
    std::vector<std::string> scripts_;
};

int connect_to(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string read_all(int fd) {
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

dovrenna::SignInOptions options(std::chrono::milliseconds receive_limit,
                                std::chrono::milliseconds expiry = std::chrono::minutes(10),
                                std::size_t max_connections = 32) {
    dovrenna::SignInOptions options;
    options.receive_limit = receive_limit;
    options.expiry = expiry;
    options.max_connections = max_connections;
    return options;
}

// One sign-in worker on its own thread, with the port it announced to its "browser".
class SignInWorker : public ::testing::Test {
  protected:
    void start(dovrenna::SignInOptions options) {
        auto backend = std::make_unique<RecordingBackend>();
        recorder_ = backend.get();
        core_ = std::make_shared<kelto::detail::ShellCore>(
            kelto::BuiltInConfig{}, std::vector<std::unique_ptr<kelto::Facility>>{}, std::move(backend));
        core_->add_window("main", 1);
        options.open_browser = [this](const std::string& url) {
            port_promise_.set_value(static_cast<std::uint16_t>(std::stoi(url.substr(url.rfind('=') + 1))));
        };
        done_ = std::async(std::launch::async, [this, options = std::move(options)] {
            dovrenna::run_sign_in_worker(core_->handle(), "http://127.0.0.1:1", stop_, options);
        });
        port_ = port_promise_.get_future().get();
    }

    void TearDown() override {
        stop_.stop();
        if (done_.valid()) {
            done_.wait();
        }
        if (recorder_ != nullptr) {
            recorder_->scripts();  // what the worker posted holds the shell: run it, so that it is released
        }
    }

    // Guards against a hang: the worker must end by itself well within this.
    bool ended() { return done_.wait_for(60s) == std::future_status::ready; }

    RecordingBackend* recorder_ = nullptr;
    std::shared_ptr<kelto::detail::ShellCore> core_;
    dovrenna::SignInStop stop_;
    std::promise<std::uint16_t> port_promise_;
    std::future<void> done_;
    std::uint16_t port_ = 0;
};

TEST_F(SignInWorker, IdleConnectionsDoNotHoldTheReturnBack) {
    // Idle connections would each hold a one-at-a-time server for their whole receive limit, here an
    // hour: the return can only get through if connections are served together.
    start(options(1h));
    std::vector<int> idle;
    for (int i = 0; i < 3; ++i) {
        idle.push_back(connect_to(port_));
        ASSERT_GE(idle.back(), 0);
    }
    const int browser = connect_to(port_);
    const std::string request =
        "GET /?token=wreszcie HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n\r\n";
    ::send(browser, request.data(), request.size(), 0);
    ASSERT_TRUE(ended());
    EXPECT_NE(read_all(browser).find("Content-Length: 338"), std::string::npos);
    const auto scripts = recorder_->scripts();
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_NE(scripts[0].find("'wreszcie'"), std::string::npos);
    for (const int fd : idle) {
        EXPECT_EQ(read_all(fd), "");  // closed with the sign-in, never answered
        ::close(fd);
    }
    ::close(browser);
    EXPECT_LT(connect_to(port_), 0);  // the port is closed
}

TEST_F(SignInWorker, AnAbandonedSignInExpiresAndClosesItsPort) {
    start(options(100ms, 300ms));
    const int silent = connect_to(port_);
    ASSERT_GE(silent, 0);
    EXPECT_EQ(read_all(silent), "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");  // after its limit
    ::close(silent);
    ASSERT_TRUE(ended());
    EXPECT_TRUE(recorder_->scripts().empty());
    EXPECT_LT(connect_to(port_), 0);
}

TEST_F(SignInWorker, TheOldestWaitingConnectionGivesWayBeyondTheLimit) {
    start(options(1h, std::chrono::minutes(10), 2));
    const int first = connect_to(port_);
    const int second = connect_to(port_);
    const int third = connect_to(port_);
    // The third connection makes the first get the empty answer at once; the others keep waiting.
    EXPECT_EQ(read_all(first), "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
    const std::string request =
        "GET /?token=t HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n\r\n";
    ::send(third, request.data(), request.size(), 0);
    ASSERT_TRUE(ended());
    EXPECT_NE(read_all(third).find("200 OK"), std::string::npos);
    for (const int fd : {first, second, third}) {
        ::close(fd);
    }
}

}  // namespace
