// The user-interface objects of Win32 that the backend releases by a call, as unique_handle owners.
#pragma once

#include <windows.h>

#include "kelto/handle.hpp"

namespace kelto::win {

struct DestroyIconCall {
    void operator()(HICON icon) const { DestroyIcon(icon); }
};
// An icon that CreateIconIndirect made (not a shared one from LoadIcon, which must not be destroyed).
using IconHandle = unique_handle<HICON, DestroyIconCall>;

struct DeleteBitmapCall {
    void operator()(HBITMAP bitmap) const { DeleteObject(bitmap); }
};
using BitmapHandle = unique_handle<HBITMAP, DeleteBitmapCall>;

struct DeleteBrushCall {
    void operator()(HBRUSH brush) const { DeleteObject(brush); }
};
// A brush that CreateSolidBrush made (not a stock or system-colour brush).
using BrushHandle = unique_handle<HBRUSH, DeleteBrushCall>;

struct ReleaseScreenCall {
    void operator()(HDC screen) const { ReleaseDC(nullptr, screen); }
};
// The whole screen's device context, from GetDC(nullptr).
using ScreenContext = unique_handle<HDC, ReleaseScreenCall>;

struct DestroyWindowCall {
    void operator()(HWND window) const { DestroyWindow(window); }
};
// A window that no one else ends: DestroyWindow must run on the thread that created it.
using WindowHandle = unique_handle<HWND, DestroyWindowCall>;

}  // namespace kelto::win
