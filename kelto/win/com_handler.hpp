// COM objects of ours: the IUnknown part, and handlers for callback interfaces.
#pragma once

#include <windows.h>
// windows.h first: the COM headers rely on its types.
#include <unknwn.h>

#include <atomic>
#include <functional>
#include <utility>

namespace kelto::win {

// The IUnknown part of a COM object of ours: a real reference count (the object ends with its last
// reference), and QueryInterface for IUnknown and for the IIDs that `Derived::answers` accepts.
// `Derived` makes ComObject a friend, so that its destructor can stay private.
template <typename Derived, typename Interface>
class ComObject : public Interface {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        if (IsEqualGUID(iid, IID_IUnknown) || static_cast<const Derived*>(this)->answers(iid)) {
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
            delete static_cast<Derived*>(this);  // NOLINT: the last COM reference owns the object
        }
        return left;
    }

  protected:
    ComObject() = default;
    ~ComObject() = default;

  private:
    std::atomic<ULONG> references_{1};
};

// A COM object for one callback interface (a WebView2 completion or event handler), Invoke forwarded to
// a std::function.
template <typename Interface, const GUID& kIid, typename... Args>
class Handler final : public ComObject<Handler<Interface, kIid, Args...>, Interface> {
  public:
    using Callback = std::function<HRESULT(Args...)>;

    // The new object carries one reference, which the caller owns (hand it to a ComPtr with Attach).
    static Interface* create(Callback callback) {
        return new Handler(std::move(callback));  // NOLINT: COM owns it
    }
    bool answers(REFIID iid) const { return IsEqualGUID(iid, kIid) != FALSE; }
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return callback_ ? callback_(args...) : S_OK; }

  private:
    friend class ComObject<Handler, Interface>;
    explicit Handler(Callback callback) : callback_(std::move(callback)) {}
    ~Handler() = default;
    Callback callback_;
};

}  // namespace kelto::win
