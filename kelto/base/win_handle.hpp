// The Windows resources that kelto and its program release by a call, as unique_handle owners.
#pragma once

#include <windows.h>
// windows.h first: objbase.h relies on its types.
#include <objbase.h>

#include "kelto/handle.hpp"

namespace kelto::win {

struct CloseHandleCall {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
// A kernel handle (process, thread, pipe, file). Functions that report failure with
// INVALID_HANDLE_VALUE (CreateFile) are checked by their caller before the value is stored.
using Handle = unique_handle<HANDLE, CloseHandleCall>;

struct CoTaskMemFreeCall {
    void operator()(wchar_t* text) const { CoTaskMemFree(text); }
};
// A text that a COM call allocated for its caller.
using CoTaskText = unique_handle<wchar_t*, CoTaskMemFreeCall>;

}  // namespace kelto::win
