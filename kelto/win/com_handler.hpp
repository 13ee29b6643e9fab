// A COM object for one callback interface (a WebView2 completion or event handler): a real reference
// count, QueryInterface for IUnknown and the interface, and Invoke forwarded to a std::function.
#pragma once

#include <windows.h>
// windows.h first: the COM headers rely on its types.
#include <unknwn.h>

#include <atomic>
#include <functional>
#include <utility>

namespace kelto::win {

template <typename Interface, const GUID& kIid, typename... Args>
class Handler final : public Interface {
  public:
    using Callback = std::function<HRESULT(Args...)>;

    // The new object carries one reference, which the caller owns (hand it to a ComPtr with Attach).
    static Interface* create(Callback callback) {
        return new Handler(std::move(callback));  // NOLINT: COM owns it
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, kIid)) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) {
            delete this;  // NOLINT: the last COM reference owns the object
        }
        return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return callback_ ? callback_(args...) : S_OK; }

  private:
    explicit Handler(Callback callback) : callback_(std::move(callback)) {}
    ~Handler() = default;
    std::atomic<ULONG> references_{1};
    Callback callback_;
};

}  // namespace kelto::win
