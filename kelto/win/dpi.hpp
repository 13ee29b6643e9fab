// Per-monitor DPI on every Windows since Vista: the newer calls are looked up at run time and older
// ones stand in where they are missing.
#pragma once

#include <windows.h>

namespace kelto::win {

// Declares the process DPI-aware, once, before any window exists: per-monitor version 2, else
// version 1, else the Windows 8.1 per-monitor call, else system-wide awareness.
void declare_dpi_awareness();

// Dots per inch of a monitor / a window (96 = 100 %).
UINT dpi_of_monitor(HMONITOR monitor);
UINT dpi_of_window(HWND window);

// The outer size of a window whose client area is `client_width` x `client_height` device pixels.
SIZE framed_size(LONG client_width, LONG client_height, DWORD style, DWORD ex_style, UINT dpi);

// Logical pixels to device pixels at `dpi`, rounded to the nearest pixel.
LONG to_device(double logical, UINT dpi);

}  // namespace kelto::win
