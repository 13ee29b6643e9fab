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

struct IToastNotification;

// EventRegistrationToken: one 64-bit field.
struct ToastEventToken {
    __int64 value;
};

// TypedEventHandler<ToastNotification, IInspectable> (Activated), <ToastNotification,
// ToastDismissedEventArgs> (Dismissed) and <ToastNotification, ToastFailedEventArgs> (Failed): delegates
// on IUnknown with Invoke at slot 3. The arguments are not read, so all three take an IInspectable.
struct IToastEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(IToastNotification* sender, IInspectable* args) = 0;
};

// Windows.UI.Notifications.IToastNotification: its events (slots 9 to 14).
struct IToastNotification : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE unused_6() = 0;  // get_Content
    virtual HRESULT STDMETHODCALLTYPE unused_7() = 0;  // put_ExpirationTime
    virtual HRESULT STDMETHODCALLTYPE unused_8() = 0;  // get_ExpirationTime
    virtual HRESULT STDMETHODCALLTYPE add_Dismissed(IToastEventHandler* handler,
                                                    ToastEventToken* token) = 0;    // 9
    virtual HRESULT STDMETHODCALLTYPE remove_Dismissed(ToastEventToken token) = 0;  // 10
    virtual HRESULT STDMETHODCALLTYPE add_Activated(IToastEventHandler* handler,
                                                    ToastEventToken* token) = 0;    // 11
    virtual HRESULT STDMETHODCALLTYPE remove_Activated(ToastEventToken token) = 0;  // 12
    virtual HRESULT STDMETHODCALLTYPE add_Failed(IToastEventHandler* handler,
                                                 ToastEventToken* token) = 0;    // 13
    virtual HRESULT STDMETHODCALLTYPE remove_Failed(ToastEventToken token) = 0;  // 14
};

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

// {ab54de2d-97d9-5528-b6ad-105afe156530} TypedEventHandler<ToastNotification, IInspectable>
inline constexpr GUID kIidToastActivatedHandler{
    0xab54de2d, 0x97d9, 0x5528, {0xb6, 0xad, 0x10, 0x5a, 0xfe, 0x15, 0x65, 0x30}};
// {61c2402f-0ed0-5a18-ab69-59f4aa99a368} TypedEventHandler<ToastNotification, ToastDismissedEventArgs>
inline constexpr GUID kIidToastDismissedHandler{
    0x61c2402f, 0x0ed0, 0x5a18, {0xab, 0x69, 0x59, 0xf4, 0xaa, 0x99, 0xa3, 0x68}};
// {95e3e803-c969-5e3a-9753-ea2ad22a9a33} TypedEventHandler<ToastNotification, ToastFailedEventArgs>
inline constexpr GUID kIidToastFailedHandler{
    0x95e3e803, 0xc969, 0x5e3a, {0x97, 0x53, 0xea, 0x2a, 0xd2, 0x2a, 0x9a, 0x33}};

inline constexpr wchar_t kToastNotificationManager[] = L"Windows.UI.Notifications.ToastNotificationManager";
inline constexpr wchar_t kToastNotification[] = L"Windows.UI.Notifications.ToastNotification";
inline constexpr wchar_t kXmlDocument[] = L"Windows.Data.Xml.Dom.XmlDocument";

}  // namespace kelto::win::abi
