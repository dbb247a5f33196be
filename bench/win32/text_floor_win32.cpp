// The floor of the Windows start-up benchmark: a window of the program's client size and
// frame, with the same manifest (common controls 6, per-monitor density), that shows one
// static text in the desktop's message font. It pays what any Win32 window with text pays and
// nothing of the program's own.
#include "floor_window.h"

namespace {

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show)
{
    const HWND window =
        floor_window::make(instance, L"TextFloor", L"Text floor", windowProcedure, {467, 276});
    if (!window)
        return 1;
    const HFONT messageFont = floor_window::messageFont();
    const HWND text =
        CreateWindowExW(0, WC_STATICW, L"Ворелан качества воды", WS_CHILD | WS_VISIBLE | SS_LEFT,
                        104, 16, 273, 25, window, nullptr, instance, nullptr);
    SendMessageW(text, WM_SETFONT, reinterpret_cast<WPARAM>(messageFont), FALSE);
    const int status = floor_window::run(window, show);
    if (messageFont)
        DeleteObject(messageFont);
    return status;
}
