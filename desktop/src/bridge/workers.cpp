#include "workers.hpp"

#include <utility>

#include "notifications/notification_worker.hpp"

namespace dovrenna {

Workers::~Workers() {
    for (Worker& worker : workers_) {
        if (worker.stop) {
            worker.stop->stop();
        }
    }
    for (Worker& worker : workers_) {
        worker.thread.join();
    }
}

void Workers::join_finished() {
    std::erase_if(workers_, [](Worker& worker) {
        if (!worker.finished->load()) {
            return false;
        }
        worker.thread.join();
        return true;
    });
}

void Workers::start_notification(kelto::ShellHandle shell, NotifyRequest request) {
    join_finished();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    // Notification worker: owned by this object; holds its handle clone and request, hands the
    // request to the facility and ends.
    std::thread thread([shell = std::move(shell), request = std::move(request), finished]() mutable {
        run_notification_worker(shell, std::move(request));
        *finished = true;
    });
    workers_.push_back({std::move(thread), std::move(finished), nullptr});
}

void Workers::start_sign_in(kelto::ShellHandle shell, std::string service_origin) {
    join_finished();
    std::vector<Worker*> waiting;
    for (Worker& worker : workers_) {
        if (worker.stop && !worker.finished->load()) {
            waiting.push_back(&worker);
        }
    }
    if (waiting.size() >= kMaxSignIns) {
        // The oldest waiting sign-in gives way; its thread ends by itself and is joined later.
        waiting.front()->stop->stop();
    }
    auto finished = std::make_shared<std::atomic<bool>>(false);
    auto stop = std::make_shared<SignInStop>();
    // Sign-in worker: owned by this object; holds its handle clone and origin, ends after its token
    // or when stop() closes its listener.
    std::thread thread([shell = std::move(shell), origin = std::move(service_origin), stop, finished] {
        run_sign_in_worker(shell, origin, *stop);
        *finished = true;
    });
    workers_.push_back({std::move(thread), std::move(finished), std::move(stop)});
}

}  // namespace dovrenna
