#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "backend.hpp"
#include "kelto/shell.hpp"

namespace kelto::detail {

// The running shell. Owned through shared_ptr by the builder's run() and by every ShellHandle; the
// window registry is the only mutable state that other threads read, so it has its own lock.
class ShellCore : public std::enable_shared_from_this<ShellCore> {
  public:
    ShellCore(BuiltInConfig config, std::vector<std::unique_ptr<Facility>> facilities,
              std::unique_ptr<Backend> backend);

    ShellHandle handle() { return ShellHandle(shared_from_this()); }
    const BuiltInConfig& config() const { return config_; }
    Backend& backend() { return *backend_; }
    std::vector<Facility*> facilities() const;

    std::optional<WindowId> find_window(std::string_view label) const;
    bool add_window(const std::string& label, WindowId id);
    void remove_window(const std::string& label);

    // Checks and answers a page-side call from window `label` (UI thread).
    CommandResult dispatch(const std::string& label, std::string_view page_url, const CommandCall& call);

    // Debug builds: stops the program when the caller is not on the UI thread.
    void assert_ui_thread() const;

    // Queues `task(id)` for the UI thread, to run only if `label` still names a window then.
    void with_window_on_ui(std::string label, std::function<void(WindowId)> task);

  private:
    const BuiltInConfig config_;
    const std::vector<std::unique_ptr<Facility>> facilities_;
    const std::unique_ptr<Backend> backend_;
    mutable std::mutex windows_mutex_;
    std::map<std::string, WindowId, std::less<>> windows_;
};

}  // namespace kelto::detail
