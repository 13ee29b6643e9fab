// Notifications through libnotify (the freedesktop notification service on the session bus).
// libnotify's calls block on D-Bus, so they run on a thread of the facility's own with its own GLib
// main context; enqueue() only attaches a task to that context.
#include <libnotify/notify.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "click_route.hpp"
#include "gobject_ptr.hpp"
#include "notification_runtime.hpp"

namespace kelto {
namespace {

// How many notifications with a click action are kept for their click. A server says when it closes
// one (expired, dismissed, clicked), but not every server does, nor one that ends or is replaced:
// kept without a bound, every notification stayed in memory for good (about 2.6 KB each, 26 MB after
// the soak benchmark's 10,000). Beyond the bound the oldest one gives way, and a click on it is no
// longer heard.
constexpr std::size_t kMaxKeptForClick = 64;

class LibnotifyRuntime final : public NotificationRuntime {
  public:
    LibnotifyRuntime() : context_(g_main_context_new()), loop_(g_main_loop_new(context_.get(), FALSE)) {
        // Notification runtime thread: owned by this object, runs the private main loop until the
        // destructor quits it and joins.
        thread_ = std::thread([this] {
            g_main_context_push_thread_default(context_.get());
            g_main_loop_run(loop_.get());
            if (watch_ != 0) {
                g_bus_unwatch_name(watch_);
            }
            g_main_context_pop_thread_default(context_.get());
        });
    }

    ~LibnotifyRuntime() override {
        // Quit from inside the loop: a quit issued before the thread has entered g_main_loop_run()
        // would be forgotten and the join would wait forever.
        const gtk::GSourcePtr quit(g_idle_source_new());
        g_source_set_callback(
            quit.get(),
            [](gpointer loop) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            loop_.get(), nullptr);
        g_source_attach(quit.get(), context_.get());
        thread_.join();
        if (notify_is_initted()) {
            notify_uninit();
        }
    }

    Result<void> enqueue(NotificationContent content) override {
        auto task = std::make_unique<std::function<void()>>(
            [this, content = std::move(content)] { display(content); });
        const gtk::GSourcePtr source(g_idle_source_new());
        g_source_set_callback(
            source.get(),
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            task.release(),
            [](gpointer data) {
                std::unique_ptr<std::function<void()>>(static_cast<std::function<void()>*>(data));
            });
        g_source_attach(source.get(), context_.get());
        return {};
    }

  private:
    // Runtime thread only. Every failure is dropped: nobody is waiting for the outcome.
    void display(const NotificationContent& content) {
        if (!notify_is_initted() && !notify_init(content.app_name.c_str())) {
            return;
        }
        if (watch_ == 0) {
            // The server's name and capabilities are asked once per server: a new owner of the name
            // (a restarted or replaced server) makes us ask again. Watching starts with the first
            // notification, so a program that shows none never touches the session bus.
            watch_ = g_bus_watch_name(
                G_BUS_TYPE_SESSION, "org.freedesktop.Notifications", G_BUS_NAME_WATCHER_FLAGS_NONE,
                [](GDBusConnection*, const gchar*, const gchar*, gpointer self) {
                    static_cast<LibnotifyRuntime*>(self)->server_.reset();
                },
                [](GDBusConnection*, const gchar*, gpointer self) {
                    // The server has gone, and its notifications with it.
                    static_cast<LibnotifyRuntime*>(self)->server_.reset();
                    static_cast<LibnotifyRuntime*>(self)->shown_.clear();
                },
                this, nullptr);
        }
        if (!server_) {
            server_ = ask_server();
        }
        std::string body = content.body;
        if (server_->body_markup) {
            body = escape_markup(body);
        }
        const gtk::GObjectPtr<NotifyNotification> notification(
            notify_notification_new(content.title.c_str(), body.c_str(),
                                    content.icon_path.empty() ? nullptr : content.icon_path.c_str()));
        notify_notification_set_hint(notification.get(), "desktop-entry",
                                     g_variant_new_string(content.app_id.c_str()));
        notify_notification_set_hint(notification.get(), "suppress-sound", g_variant_new_boolean(TRUE));
        notify_notification_set_urgency(notification.get(), NOTIFY_URGENCY_NORMAL);
        // The server's own time: KDE Plasma drops the click action of a notification whose asked-for
        // time has run out, so that a click in its history would do nothing
        // (https://specifications.freedesktop.org/notification-spec/latest/protocol.html, expire_timeout).
        notify_notification_set_timeout(notification.get(), NOTIFY_EXPIRES_DEFAULT);
        // A server that activates the application itself (click_route.hpp) is given no default
        // action: it brings the program forward on a click, and the program never hears of it.
        const bool click_action = content.on_click && server_->click == ClickRoute::default_action;
        if (click_action) {
            // The default action is the click on the notification itself; servers show no button
            // for it. The notification is kept until the server closes it, so that its click still
            // reaches us.
            // The server sends an activation token with the click (ActivationToken before
            // ActionInvoked, Desktop Notifications 1.2), which libnotify hands out only inside the
            // action's callback: without it, the desktop may refuse to bring the window forward.
            using Click = std::function<void(std::string)>;
            auto click = std::make_unique<Click>(content.on_click);
            notify_notification_add_action(
                notification.get(), "default", content.app_name.c_str(),
                [](NotifyNotification* clicked, char*, gpointer data) {
                    const char* token = notify_notification_get_activation_token(clicked);
                    (*static_cast<Click*>(data))(token != nullptr ? token : "");
                },
                click.release(), [](gpointer data) { std::unique_ptr<Click>(static_cast<Click*>(data)); });
            g_signal_connect(notification.get(), "closed", G_CALLBACK(&LibnotifyRuntime::on_closed), this);
        }
        if (notify_notification_show(notification.get(), nullptr) && click_action) {
            if (shown_.size() >= kMaxKeptForClick) {
                shown_.pop_front();
            }
            shown_.push_back(gtk::add_reference(notification.get()));
        }
    }

    // Runtime thread: the server has closed a notification (dismissed, expired or clicked).
    static void on_closed(NotifyNotification* notification, gpointer data) {
        std::erase_if(static_cast<LibnotifyRuntime*>(data)->shown_,
                      [notification](const auto& kept) { return kept.get() == notification; });
    }

    // What the program needs to know of the server that shows its notifications.
    struct Server {
        bool body_markup = false;
        ClickRoute click = ClickRoute::default_action;
    };

    static Server ask_server() {
        Server server;
        const gtk::GStringListPtr caps(notify_get_server_caps());
        for (GList* item = caps.get(); item != nullptr; item = item->next) {
            server.body_markup =
                server.body_markup || g_strcmp0(static_cast<const char*>(item->data), "body-markup") == 0;
        }
        char* raw_name = nullptr;
        if (notify_get_server_info(&raw_name, nullptr, nullptr, nullptr)) {
            const gtk::GCharPtr name(raw_name);
            server.click = click_route(name.get() != nullptr ? name.get() : "");
        }
        return server;
    }

    gtk::GMainContextPtr context_;
    gtk::GMainLoopPtr loop_;
    std::optional<Server> server_;  // runtime thread only; unknown until asked
    // Runtime thread only: notifications with a click action, oldest first, until the server closes
    // them or kMaxKeptForClick newer ones have come.
    std::deque<gtk::GObjectPtr<NotifyNotification>> shown_;
    guint watch_ = 0;  // runtime thread only
    std::thread thread_;
};

}  // namespace

std::unique_ptr<NotificationRuntime> make_notification_runtime() {
    return std::make_unique<LibnotifyRuntime>();
}

}  // namespace kelto
