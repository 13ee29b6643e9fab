// Notifications as Windows toasts: ToastNotificationManager → CreateToastNotifierWithId, an XmlDocument
// loaded with the toast XML, a ToastNotification made from it, Show. The WinRT calls run on a thread
// of the facility's own, so that enqueue() returns at once. The Windows Runtime entry points are looked
// up at run time: they do not exist before Windows 8, and the program must still start there.
#include <windows.h>
// windows.h first: the WinRT headers rely on its types.
#include <roapi.h>
#include <wrl/client.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "com_handler.hpp"
#include "kelto/activation_uri.hpp"
#include "kelto/handle.hpp"
#include "toast_abi.hpp"
#include "toast_win.hpp"
#include "wide.hpp"

namespace kelto {
namespace win {
namespace {

using Microsoft::WRL::ComPtr;

struct WinRt {
    using InitializeFn = HRESULT(WINAPI*)(RO_INIT_TYPE);
    using FactoryFn = HRESULT(WINAPI*)(HSTRING, REFIID, void**);
    using ActivateFn = HRESULT(WINAPI*)(HSTRING, IInspectable**);
    using CreateStringFn = HRESULT(WINAPI*)(const wchar_t*, UINT32, HSTRING*);
    using DeleteStringFn = HRESULT(WINAPI*)(HSTRING);

    InitializeFn initialize = nullptr;
    FactoryFn get_factory = nullptr;
    ActivateFn activate = nullptr;
    CreateStringFn create_string = nullptr;
    DeleteStringFn delete_string = nullptr;

    static const WinRt& get() {
        static const WinRt functions = [] {
            WinRt f;
            HMODULE combase = LoadLibraryW(L"combase.dll");  // stays loaded for the life of the process
            if (combase == nullptr) {
                return f;
            }
            auto find = [combase](const char* name) {
                return reinterpret_cast<void*>(GetProcAddress(combase, name));
            };
            f.initialize = reinterpret_cast<InitializeFn>(find("RoInitialize"));
            f.get_factory = reinterpret_cast<FactoryFn>(find("RoGetActivationFactory"));
            f.activate = reinterpret_cast<ActivateFn>(find("RoActivateInstance"));
            f.create_string = reinterpret_cast<CreateStringFn>(find("WindowsCreateString"));
            f.delete_string = reinterpret_cast<DeleteStringFn>(find("WindowsDeleteString"));
            return f;
        }();
        return functions;
    }

    bool complete() const { return initialize && get_factory && activate && create_string && delete_string; }
};

// WindowsDeleteString as looked up; an owned string exists only where the lookup succeeded.
struct DeleteStringCall {
    void operator()(HSTRING text) const { WinRt::get().delete_string(text); }
};
using OwnedString = unique_handle<HSTRING, DeleteStringCall>;

// A new HSTRING with a copy of `text`. A null HSTRING is WinRT's empty string, so an empty `text`
// gives an owner that owns nothing and still reads as "".
Result<OwnedString> make_string(const WinRt& rt, std::wstring_view text) {
    HSTRING value = nullptr;
    if (const HRESULT hr = rt.create_string(text.data(), static_cast<UINT32>(text.size()), &value);
        FAILED(hr)) {
        return std::unexpected(from_hresult(hr, "cannot make a Windows Runtime string"));
    }
    return OwnedString(value);
}

// The activation factory of the class named `class_name`, as the interface `iid`.
template <class Interface>
Result<ComPtr<Interface>> factory_of(const WinRt& rt, std::wstring_view class_name, const GUID& iid) {
    auto name = make_string(rt, class_name);
    if (!name) {
        return std::unexpected(name.error());
    }
    ComPtr<Interface> factory;
    if (const HRESULT hr = rt.get_factory(name->get(), iid, reinterpret_cast<void**>(factory.GetAddressOf()));
        FAILED(hr)) {
        return std::unexpected(from_hresult(hr, "cannot reach a Windows Runtime class"));
    }
    return factory;
}

// An XmlDocument loaded with `xml`, as the interface that a toast is made from.
Result<ComPtr<abi::IXmlDocument>> load_document(const WinRt& rt, const std::string& xml) {
    auto class_name = make_string(rt, abi::kXmlDocument);
    if (!class_name) {
        return std::unexpected(class_name.error());
    }
    ComPtr<IInspectable> document;
    if (const HRESULT hr = rt.activate(class_name->get(), document.GetAddressOf()); FAILED(hr)) {
        return std::unexpected(from_hresult(hr, "cannot make an XML document"));
    }
    ComPtr<abi::IXmlDocumentIO> document_io;
    ComPtr<abi::IXmlDocument> content;
    auto text = make_string(rt, to_wide(xml));
    if (!text) {
        return std::unexpected(text.error());
    }
    HRESULT hr = document->QueryInterface(abi::kIidXmlDocumentIO,
                                          reinterpret_cast<void**>(document_io.GetAddressOf()));
    if (SUCCEEDED(hr)) {
        hr = document_io->LoadXml(text->get());
    }
    if (SUCCEEDED(hr)) {
        hr = document->QueryInterface(abi::kIidXmlDocument, reinterpret_cast<void**>(content.GetAddressOf()));
    }
    if (FAILED(hr)) {
        return std::unexpected(from_hresult(hr, "cannot load the toast's XML"));
    }
    return content;
}

// A delegate for one of the toast's events, forwarding to a std::function.
class ToastEventHandler final : public ComObject<ToastEventHandler, abi::IToastEventHandler> {
  public:
    static abi::IToastEventHandler* create(const GUID& iid,
                                           std::function<void(abi::IToastNotification*)> callback) {
        return new ToastEventHandler(iid, std::move(callback));  // NOLINT: COM owns it
    }
    // A delegate is also asked for IAgileObject: the toast's events arrive on threads of Windows'
    // choosing, and this object may be called from any of them.
    bool answers(REFIID iid) const {
        return IsEqualGUID(iid, iid_) != FALSE || IsEqualGUID(iid, IID_IAgileObject) != FALSE;
    }
    HRESULT STDMETHODCALLTYPE Invoke(abi::IToastNotification* sender, IInspectable* /*args*/) override {
        if (callback_) {
            callback_(sender);
        }
        return S_OK;
    }

  private:
    friend class ComObject<ToastEventHandler, abi::IToastEventHandler>;
    ToastEventHandler(const GUID& iid, std::function<void(abi::IToastNotification*)> callback)
        : iid_(iid), callback_(std::move(callback)) {}
    ~ToastEventHandler() = default;
    GUID iid_;
    std::function<void(abi::IToastNotification*)> callback_;
};

}  // namespace

ShownToasts::~ShownToasts() {
    for (abi::IToastNotification* toast : toasts_) {
        toast->Release();
    }
}

void ShownToasts::keep(abi::IToastNotification* toast) {
    abi::IToastNotification* oldest = nullptr;
    toast->AddRef();
    {
        std::lock_guard lock(mutex_);
        toasts_.push_back(toast);
        if (toasts_.size() > kLimit) {
            oldest = toasts_.front();
            toasts_.pop_front();
        }
    }
    if (oldest != nullptr) {
        oldest->Release();  // outside the lock: the last reference may end the toast's handlers
    }
}

void ShownToasts::forget(abi::IToastNotification* toast) {
    abi::IToastNotification* found = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (auto it = std::find(toasts_.begin(), toasts_.end(), toast); it != toasts_.end()) {
            found = *it;
            toasts_.erase(it);
        }
    }
    if (found != nullptr) {
        found->Release();
    }
}

std::size_t ShownToasts::size() const {
    std::lock_guard lock(mutex_);
    return toasts_.size();
}

Result<void> watch_toast(abi::IToastNotification& toast, std::function<void()> on_click,
                         const std::shared_ptr<ShownToasts>& shown) {
    const std::weak_ptr<ShownToasts> weak = shown;
    auto let_go = [weak](abi::IToastNotification* sender) {
        if (auto kept = weak.lock(); kept && sender != nullptr) {
            kept->forget(sender);
        }
    };
    ComPtr<abi::IToastEventHandler> activated;
    activated.Attach(ToastEventHandler::create(abi::kIidToastActivatedHandler,
                                               [click = std::move(on_click)](abi::IToastNotification*) {
                                                   if (click) {
                                                       click();
                                                   }
                                               }));
    ComPtr<abi::IToastEventHandler> dismissed;
    dismissed.Attach(ToastEventHandler::create(abi::kIidToastDismissedHandler, let_go));
    ComPtr<abi::IToastEventHandler> failed;
    failed.Attach(ToastEventHandler::create(abi::kIidToastFailedHandler, let_go));
    // The tokens are not kept: the handlers go with the toast.
    abi::ToastEventToken token{};
    HRESULT hr = toast.add_Activated(activated.Get(), &token);
    if (SUCCEEDED(hr)) {
        hr = toast.add_Dismissed(dismissed.Get(), &token);
    }
    if (SUCCEEDED(hr)) {
        hr = toast.add_Failed(failed.Get(), &token);
    }
    if (FAILED(hr)) {
        return std::unexpected(from_hresult(hr, "cannot watch a toast"));
    }
    return {};
}

Result<void> show_toast(const std::string& app_id, const std::string& xml, std::function<void()> on_click,
                        const std::shared_ptr<ShownToasts>& shown) {
    const WinRt& rt = WinRt::get();
    if (!rt.complete()) {
        return std::unexpected(
            Error{Error::Kind::unavailable, E_NOTIMPL, "this Windows has no Windows Runtime"});
    }
    auto manager = factory_of<abi::IToastNotificationManagerStatics>(
        rt, abi::kToastNotificationManager, abi::kIidToastNotificationManagerStatics);
    if (!manager) {
        return std::unexpected(manager.error());
    }
    auto id = make_string(rt, to_wide(app_id));
    if (!id) {
        return std::unexpected(id.error());
    }
    ComPtr<abi::IToastNotifier> notifier;
    if (const HRESULT hr = (*manager)->CreateToastNotifierWithId(id->get(), notifier.GetAddressOf());
        FAILED(hr)) {
        return std::unexpected(from_hresult(hr, "cannot make a toast notifier"));
    }
    auto content = load_document(rt, xml);
    if (!content) {
        return std::unexpected(content.error());
    }
    auto factory = factory_of<abi::IToastNotificationFactory>(rt, abi::kToastNotification,
                                                              abi::kIidToastNotificationFactory);
    if (!factory) {
        return std::unexpected(factory.error());
    }
    ComPtr<abi::IToastNotification> toast;
    if (const HRESULT hr = (*factory)->CreateToastNotification(content->Get(), toast.GetAddressOf());
        FAILED(hr)) {
        return std::unexpected(from_hresult(hr, "cannot make a toast"));
    }
    // Without a way to keep it alive, a click could not be told: the toast is shown without one.
    if (on_click && shown) {
        if (auto watched = watch_toast(*toast.Get(), std::move(on_click), shown); watched) {
            shown->keep(toast.Get());
        }
    }
    if (const HRESULT hr = notifier->Show(toast.Get()); FAILED(hr)) {
        if (shown) {
            shown->forget(toast.Get());
        }
        return std::unexpected(from_hresult(hr, "cannot show a toast"));
    }
    return {};
}

namespace {

class ToastRuntime final : public NotificationRuntime {
  public:
    explicit ToastRuntime(std::function<void(const Result<void>&)> observer)
        : observer_(std::move(observer)) {
        // Notification runtime thread: owned by this object; enters the Windows Runtime and shows the
        // queued toasts one by one. It touches only the queue (under the mutex) and the observer, and
        // ends once the destructor has asked it to and the queue is empty.
        thread_ = std::thread([this] { run(); });
    }

    ~ToastRuntime() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }

    Result<void> enqueue(NotificationContent content) override {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(content));
        }
        wake_.notify_one();
        return {};
    }

  private:
    // Runtime thread only.
    void run() {
        const Result<void> entered = enter_windows_runtime();
        for (;;) {
            NotificationContent next;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
                if (queue_.empty()) {
                    break;  // stopping, and everything queued has been shown
                }
                next = std::move(queue_.front());
                queue_.pop_front();
            }
            // A refused toast (no such class, notifications off) is dropped: nobody is told.
            // A toast's Activated event carries no activation token.
            std::function<void()> on_click;
            if (next.on_click) {
                on_click = [click = std::move(next.on_click)] { click({}); };
            }
            const std::string xml = toast_xml(next.title, next.body, activation_uri(next.app_id));
            const Result<void> outcome =
                entered ? show_toast(next.app_id, xml, std::move(on_click), shown_) : entered;
            if (observer_) {
                observer_(outcome);
            }
        }
    }

    static Result<void> enter_windows_runtime() {
        const WinRt& rt = WinRt::get();
        if (!rt.complete()) {
            return std::unexpected(
                Error{Error::Kind::unavailable, E_NOTIMPL, "this Windows has no Windows Runtime"});
        }
        if (const HRESULT hr = rt.initialize(RO_INIT_MULTITHREADED); FAILED(hr)) {
            return std::unexpected(from_hresult(hr, "cannot enter the Windows Runtime"));
        }
        return {};
    }

    std::function<void(const Result<void>&)> observer_;
    // Runtime thread, and the toasts' event threads through weak references.
    std::shared_ptr<ShownToasts> shown_ = std::make_shared<ShownToasts>();
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<NotificationContent> queue_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace

std::unique_ptr<NotificationRuntime> make_toast_runtime(std::function<void(const Result<void>&)> observer) {
    return std::make_unique<ToastRuntime>(std::move(observer));
}

}  // namespace win

std::unique_ptr<NotificationRuntime> make_notification_runtime() {
    return win::make_toast_runtime(nullptr);
}

}  // namespace kelto
