#pragma once

// What the Win32 floors share: the program's kind of window (a fixed dialog frame, centred on
// the work area) of its client size in the window's description, captions as Windows takes
// them, the desktop's message font and the message loop.
#include "form1_description.h"

#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <iterator>
#include <string_view>

namespace floor_window {

// A control's caption as Windows takes it, ended by a zero: without the C++ library's strings,
// which would make a floor's program larger.
struct Caption {
    explicit Caption(std::u16string_view text)
    {
        std::copy_n(text.begin(), std::min(text.size(), std::size(wide) - 1), wide);
    }
    wchar_t wide[64]{};
};

// What a floor's window does with a message it does not handle itself: closed, it ends the
// program.
inline LRESULT CALLBACK defaultProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// A window of the program's style and client size, of a class of its own that paints the
// dialog background and gives every message to procedure.
inline HWND make(HINSTANCE instance, const wchar_t *className, const wchar_t *title,
                 WNDPROC procedure)
{
    const SIZE client{form1::clientSize.width, form1::clientSize.height};
    constexpr DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
    constexpr DWORD extendedStyle = WS_EX_DLGMODALFRAME;
    const INITCOMMONCONTROLSEX commonControls{sizeof commonControls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&commonControls);

    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = className;
    RegisterClassExW(&windowClass);

    RECT frame{0, 0, client.cx, client.cy};
    AdjustWindowRectEx(&frame, style, FALSE, extendedStyle);
    RECT workArea{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &workArea, 0);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    return CreateWindowExW(extendedStyle, className, title, style,
                           workArea.left + (workArea.right - workArea.left - width) / 2,
                           workArea.top + (workArea.bottom - workArea.top - height) / 2, width,
                           height, nullptr, nullptr, instance, nullptr);
}

inline HFONT messageFont()
{
    NONCLIENTMETRICSW desktop{};
    desktop.cbSize = sizeof desktop;
    return SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof desktop, &desktop, 0)
               ? CreateFontIndirectW(&desktop.lfMessageFont)
               : nullptr;
}

// Shows the window and handles its messages until it is closed, then deletes the font its
// controls had; the program's exit status.
inline int run(HWND window, int show, HFONT font)
{
    ShowWindow(window, show);
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    if (font)
        DeleteObject(font);
    return int(message.wParam);
}

} // namespace floor_window
