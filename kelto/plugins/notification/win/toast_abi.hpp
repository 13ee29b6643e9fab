// The few WinRT interfaces that showing a toast needs, declared from their public ABI (interface IDs
// and method order as Windows' metadata gives them); mingw-w64 ships no headers for these namespaces.
// Only the methods we call are named; earlier slots are kept as placeholders so that every call
// reaches its true vtable slot. No destructors and no overloads: either would move the slots.
#pragma once

#include <windows.h>
// windows.h first: the WinRT headers rely on its types.
#include <inspectable.h>
#include <winstring.h>

namespace kelto::win::abi {

// Windows.UI.Notifications.IToastNotification (only passed on).
struct IToastNotification : IInspectable {};

// Windows.Data.Xml.Dom.IXmlDocument (only passed on).
struct IXmlDocument : IInspectable {};

// Windows.Data.Xml.Dom.IXmlDocumentIO
struct IXmlDocumentIO : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE LoadXml(HSTRING xml) = 0;
};

// Windows.UI.Notifications.IToastNotifier
struct IToastNotifier : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE Show(IToastNotification* notification) = 0;
};

// Windows.UI.Notifications.IToastNotificationManagerStatics
struct IToastNotificationManagerStatics : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotifier(IToastNotifier** result) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotifierWithId(HSTRING application_id,
                                                                IToastNotifier** result) = 0;
};

// Windows.UI.Notifications.IToastNotificationFactory
struct IToastNotificationFactory : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotification(IXmlDocument* content,
                                                              IToastNotification** result) = 0;
};

inline constexpr GUID kIidToastNotificationManagerStatics{
    0x50ac103f, 0xd235, 0x4598, {0xbb, 0xef, 0x98, 0xfe, 0x4d, 0x1a, 0x3a, 0xd4}};
inline constexpr GUID kIidToastNotificationFactory{
    0x04124b20, 0x82c6, 0x4229, {0xb1, 0x09, 0xfd, 0x9e, 0xd4, 0x66, 0x2b, 0x53}};
inline constexpr GUID kIidXmlDocumentIO{
    0x6cd0e74e, 0xee65, 0x4489, {0x9e, 0xbf, 0xca, 0x43, 0xe8, 0x7b, 0xa6, 0x37}};
inline constexpr GUID kIidXmlDocument{
    0xf7f3a506, 0x1e87, 0x42d6, {0xbc, 0xfb, 0xb8, 0xc8, 0x09, 0xfa, 0x54, 0x94}};

inline constexpr wchar_t kToastNotificationManager[] = L"Windows.UI.Notifications.ToastNotificationManager";
inline constexpr wchar_t kToastNotification[] = L"Windows.UI.Notifications.ToastNotification";
inline constexpr wchar_t kXmlDocument[] = L"Windows.Data.Xml.Dom.XmlDocument";

}  // namespace kelto::win::abi
