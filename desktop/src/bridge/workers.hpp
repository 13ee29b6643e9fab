// The owner of the bridge's worker threads. Each accepted request still gets a thread of its own and
// the navigation hook never waits for one; but no thread is left without an owner: finished threads
// are joined when the next one starts, and when the owner goes (with window `main`'s web view) it
// stops every waiting sign-in and joins every thread. At most kMaxSignIns sign-ins wait at once: a
// further one first closes the oldest one's port.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kelto/shell.hpp"
#include "notifications/notify_request.hpp"
#include "sign_in/sign_in.hpp"

namespace dovrenna {

inline constexpr std::size_t kMaxSignIns = 4;

class Workers {
  public:
    Workers() = default;
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;
    ~Workers();

    // UI thread. Both throw std::system_error when no thread can be started.
    void start_notification(kelto::ShellHandle shell, NotifyRequest request);
    void start_sign_in(kelto::ShellHandle shell, std::string service_origin);

  private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
        std::shared_ptr<SignInStop> stop;  // sign-ins only
    };
    void join_finished();
    std::vector<Worker> workers_;
};

}  // namespace dovrenna
