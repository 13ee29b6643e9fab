// Notifications as Windows toasts: ToastNotificationManager → CreateToastNotifierWithId, an XmlDocument
// loaded with the toast XML, a ToastNotification made from it, Show. The WinRT calls run on a thread
// of the facility's own, so that enqueue() returns at once. The Windows Runtime entry points are looked
// up at run time: they do not exist before Windows 8, and the program must still start there.
#include <windows.h>
// windows.h first: the WinRT headers rely on its types.
#include <roapi.h>
#include <wrl/client.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "kelto/notification.hpp"
#include "kelto/wide.hpp"
#include "toast_abi.hpp"
#include "toast_win.hpp"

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
            auto find = [combase](const char* name) { return reinterpret_cast<void*>(GetProcAddress(combase, name)); };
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

// An owned HSTRING.
class String {
  public:
    String(const WinRt& rt, std::wstring_view text) : rt_(rt) {
        if (FAILED(rt_.create_string(text.data(), static_cast<UINT32>(text.size()), &value_))) {
            value_ = nullptr;
        }
    }
    String(const String&) = delete;
    String& operator=(const String&) = delete;
    ~String() {
        if (value_ != nullptr) {
            rt_.delete_string(value_);
        }
    }
    HSTRING get() const { return value_; }

  private:
    const WinRt& rt_;
    HSTRING value_ = nullptr;
};

}  // namespace

HRESULT show_toast(const std::string& app_id, const std::string& xml) {
    const WinRt& rt = WinRt::get();
    if (!rt.complete()) {
        return E_NOTIMPL;
    }
    const String manager_name(rt, abi::kToastNotificationManager);
    ComPtr<abi::IToastNotificationManagerStatics> manager;
    HRESULT hr = rt.get_factory(manager_name.get(), abi::kIidToastNotificationManagerStatics,
                                reinterpret_cast<void**>(manager.GetAddressOf()));
    if (FAILED(hr)) {
        return hr;
    }
    const String id(rt, to_wide(app_id));
    ComPtr<abi::IToastNotifier> notifier;
    if (hr = manager->CreateToastNotifierWithId(id.get(), notifier.GetAddressOf()); FAILED(hr)) {
        return hr;
    }
    const String document_name(rt, abi::kXmlDocument);
    ComPtr<IInspectable> document;
    if (hr = rt.activate(document_name.get(), document.GetAddressOf()); FAILED(hr)) {
        return hr;
    }
    ComPtr<abi::IXmlDocumentIO> document_io;
    if (hr = document->QueryInterface(abi::kIidXmlDocumentIO, reinterpret_cast<void**>(document_io.GetAddressOf()));
        FAILED(hr)) {
        return hr;
    }
    const String text(rt, to_wide(xml));
    if (hr = document_io->LoadXml(text.get()); FAILED(hr)) {
        return hr;
    }
    ComPtr<abi::IXmlDocument> content;
    if (hr = document->QueryInterface(abi::kIidXmlDocument, reinterpret_cast<void**>(content.GetAddressOf()));
        FAILED(hr)) {
        return hr;
    }
    const String toast_name(rt, abi::kToastNotification);
    ComPtr<abi::IToastNotificationFactory> factory;
    if (hr = rt.get_factory(toast_name.get(), abi::kIidToastNotificationFactory,
                            reinterpret_cast<void**>(factory.GetAddressOf()));
        FAILED(hr)) {
        return hr;
    }
    ComPtr<abi::IToastNotification> toast;
    if (hr = factory->CreateToastNotification(content.Get(), toast.GetAddressOf()); FAILED(hr)) {
        return hr;
    }
    return notifier->Show(toast.Get());
}

namespace {

class ToastRuntime final : public NotificationRuntime {
  public:
    explicit ToastRuntime(std::function<void(HRESULT)> observer) : observer_(std::move(observer)) {
        // Notification runtime thread: owned by this object; enters the Windows Runtime, shows queued
        // toasts one by one, and ends when the destructor asks it to.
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

    std::expected<void, std::string> enqueue(NotificationContent content) override {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(content));
        }
        wake_.notify_one();
        return {};
    }

  private:
    void run() {
        const WinRt& rt = WinRt::get();
        const bool entered = rt.complete() && SUCCEEDED(rt.initialize(RO_INIT_MULTITHREADED));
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
            const HRESULT outcome = entered ? show_toast(next.app_id, toast_xml(next.title, next.body)) : E_NOTIMPL;
            if (observer_) {
                observer_(outcome);
            }
        }
    }

    std::function<void(HRESULT)> observer_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<NotificationContent> queue_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace

std::unique_ptr<NotificationRuntime> make_toast_runtime(std::function<void(HRESULT)> observer) {
    return std::make_unique<ToastRuntime>(std::move(observer));
}

}  // namespace win

std::unique_ptr<NotificationRuntime> make_notification_runtime() {
    return win::make_toast_runtime(nullptr);
}

}  // namespace kelto
