#include <cstdio>
#include <utility>

#include "backend.hpp"
#include "shell_core.hpp"

namespace kelto {
namespace detail {

ShellCore::ShellCore(BuiltInConfig config, std::vector<std::unique_ptr<Facility>> facilities,
                     std::unique_ptr<Backend> backend)
    : config_(std::move(config)), facilities_(std::move(facilities)), backend_(std::move(backend)) {}

std::vector<Facility*> ShellCore::facilities() const {
    std::vector<Facility*> out;
    out.reserve(facilities_.size());
    for (const auto& facility : facilities_) {
        out.push_back(facility.get());
    }
    return out;
}

std::optional<WindowId> ShellCore::find_window(std::string_view label) const {
    std::lock_guard lock(windows_mutex_);
    if (auto it = windows_.find(label); it != windows_.end()) {
        return it->second;
    }
    return std::nullopt;
}

bool ShellCore::add_window(const std::string& label, WindowId id) {
    std::lock_guard lock(windows_mutex_);
    return windows_.emplace(label, id).second;
}

void ShellCore::remove_window(const std::string& label) {
    std::lock_guard lock(windows_mutex_);
    windows_.erase(label);
}

void ShellCore::assert_ui_thread() const {
    backend_->assert_ui_thread();
}

void ShellCore::with_window_on_ui(std::string label, std::function<void(WindowId)> task) {
    backend_->post([self = shared_from_this(), label = std::move(label), task = std::move(task)] {
        if (auto id = self->find_window(label)) {
            task(*id);
        }
    });
}

}  // namespace detail

// --- Window ---------------------------------------------------------------------------------------

Window::Window(std::shared_ptr<detail::ShellCore> core, std::string label)
    : core_(std::move(core)), label_(std::move(label)) {}

void Window::evaluate_script(std::string script) const {
    auto* core = core_.get();
    core->with_window_on_ui(label_, [core, script = std::move(script)](detail::WindowId id) {
        core->backend().evaluate_script(id, script);
    });
}

void Window::request_focus(std::string activation_token) const {
    auto* core = core_.get();
    core->with_window_on_ui(label_, [core, token = std::move(activation_token)](detail::WindowId id) {
        core->backend().focus(id, token);
    });
}

// --- ShellHandle ----------------------------------------------------------------------------------

ShellHandle::ShellHandle(std::shared_ptr<detail::ShellCore> core) : core_(std::move(core)) {}

std::optional<Window> ShellHandle::window(std::string_view label) const {
    if (!core_->find_window(label)) {
        return std::nullopt;
    }
    return Window(core_, std::string(label));
}

void ShellHandle::open_in_default_browser(std::string url) const {
    core_->backend().open_in_default_browser(std::move(url));
}

void ShellHandle::open_link(std::string url) const {
    core_->backend().open_link(std::move(url));
}

const BuiltInConfig& ShellHandle::config() const {
    return core_->config();
}

ShellHandle::Weak ShellHandle::weak() const {
    Weak weak;
    weak.core_ = core_;
    return weak;
}

std::optional<ShellHandle> ShellHandle::Weak::lock() const {
    if (auto core = core_.lock()) {
        return ShellHandle(std::move(core));
    }
    return std::nullopt;
}

std::vector<Facility*> ShellHandle::facilities() const {
    return core_->facilities();
}

// --- WindowBuilder --------------------------------------------------------------------------------

WindowBuilder::WindowBuilder(const ShellHandle& shell, std::string label, Url content)
    : core_(shell.core_), description_(std::make_unique<detail::WindowDescription>()) {
    description_->label = std::move(label);
    description_->content = std::move(content);
}

WindowBuilder::WindowBuilder(WindowBuilder&&) noexcept = default;
WindowBuilder& WindowBuilder::operator=(WindowBuilder&&) noexcept = default;
WindowBuilder::~WindowBuilder() = default;

WindowBuilder& WindowBuilder::title(std::string title) {
    description_->title = std::move(title);
    return *this;
}
WindowBuilder& WindowBuilder::inner_size(LogicalSize size) {
    description_->inner = size;
    return *this;
}
WindowBuilder& WindowBuilder::min_inner_size(LogicalSize size) {
    description_->min_inner = size;
    return *this;
}
WindowBuilder& WindowBuilder::resizable(bool resizable) {
    description_->resizable = resizable;
    return *this;
}
WindowBuilder& WindowBuilder::centered(bool centered) {
    description_->centered = centered;
    return *this;
}
WindowBuilder& WindowBuilder::user_agent(std::string user_agent) {
    description_->user_agent = std::move(user_agent);
    return *this;
}
WindowBuilder& WindowBuilder::on_navigation(NavigationHook hook) {
    description_->navigation_hook = std::move(hook);
    return *this;
}

WindowBuilder& WindowBuilder::on_new_window(NewWindowHook hook) {
    description_->new_window_hook = std::move(hook);
    return *this;
}
WindowBuilder& WindowBuilder::offline_page(std::string asset_key) {
    description_->offline_page = std::move(asset_key);
    return *this;
}
WindowBuilder& WindowBuilder::browser_keys(bool enabled) {
    description_->browser_keys = enabled;
    return *this;
}
WindowBuilder& WindowBuilder::active_in_background(bool enabled) {
    description_->active_in_background = enabled;
    return *this;
}

Result<Window> WindowBuilder::build() {
    core_->assert_ui_thread();
    std::string label = description_->label;
    if (core_->find_window(label)) {
        return fail(Error::Kind::invalid, "a window labelled '" + label + "' already exists");
    }
    // The backend reports the window's end on the UI thread; only then does the label stop resolving.
    std::weak_ptr<detail::ShellCore> weak_core = core_;
    for (Facility* facility : core_->facilities()) {
        auto scripts = facility->page_scripts();
        description_->page_scripts.insert(description_->page_scripts.end(), scripts.begin(), scripts.end());
    }
    description_->command_handler = [weak_core, label](std::string_view page_url,
                                                       const CommandCall& call) -> CommandResult {
        auto core = weak_core.lock();
        if (!core) {
            return std::unexpected("the shell has ended");
        }
        return core->dispatch(label, page_url, call);
    };
    auto id = core_->backend().create_window(std::move(*description_), [weak_core, label] {
        if (auto core = weak_core.lock()) {
            core->remove_window(label);
        }
    });
    if (!id) {
        return std::unexpected(id.error());
    }
    core_->add_window(label, *id);
    return Window(core_, label);
}

// --- Builder --------------------------------------------------------------------------------------

Builder::Builder() = default;
Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;
Builder& Builder::operator=(Builder&&) noexcept = default;

Builder& Builder::facility(std::unique_ptr<Facility> facility) {
    facilities_.push_back(std::move(facility));
    return *this;
}

Builder& Builder::setup(SetupHook hook) {
    setup_ = std::move(hook);
    return *this;
}

Builder& Builder::single_instance(bool enabled) {
    single_instance_ = enabled;
    return *this;
}

Result<bool> Builder::claim_single_instance_now(std::string_view identifier) {
    single_instance_ = true;
    auto claim = detail::claim_instance_place(identifier);
    if (!claim) {
        return std::unexpected(claim.error());
    }
    if (claim->outcome == detail::EarlyClaim::Outcome::handed_over) {
        return false;
    }
    place_ = std::move(claim->place);
    return true;
}

Result<int> Builder::run(BuiltInConfig config) && {
    auto core = std::make_shared<detail::ShellCore>(std::move(config), std::move(facilities_),
                                                    detail::make_backend());
    core->backend().bind_ui_thread();
    if (place_) {
        core->backend().adopt_instance_place(std::move(place_));
    } else if (single_instance_) {
        auto primary = core->backend().claim_single_instance(core->config());
        if (!primary) {
            return std::unexpected(primary.error());
        }
        if (!*primary) {
            return 0;  // the running instance has been asked to come forward
        }
    }
    if (auto ready = core->backend().init(core->config()); !ready) {
        return std::unexpected(ready.error());
    }
    std::optional<Error> setup_error;
    core->backend().run([&] {
        ShellHandle shell = core->handle();
        for (Facility* facility : core->facilities()) {
            facility->attach(shell);
        }
        if (setup_) {
            if (auto done = setup_(shell); !done) {
                setup_error = done.error();
                core->backend().quit();
            }
        }
    });
    if (setup_error) {
        std::fprintf(stderr, "kelto: the setup hook failed: %s\n", setup_error->message.c_str());
        std::fflush(stderr);
        core->backend().show_error(*setup_error);
        return 101;
    }
    // The last window has closed; with it went everything that held a handle to the shell.
    return 0;
}

}  // namespace kelto
