// The floor of the Windows start-up benchmark: a window of the program's client size and
// frame, with the same manifest (common controls 6, per-monitor density), that shows the
// title's text as one static text in its place, in the desktop's message font. It pays what
// any Win32 window with text pays and nothing of the program's own.
#include "floor_window.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show)
{
    const HWND window =
        floor_window::make(instance, L"TextFloor", L"Text floor", floor_window::defaultProcedure);
    if (!window)
        return 1;
    const HFONT messageFont = floor_window::messageFont();
    constexpr const form1::Control &title = form1::control(form1::titleName);
    constexpr form1::Rectangle place = form1::clientPlace(title);
    const floor_window::Caption caption(title.caption);
    const HWND text =
        CreateWindowExW(0, WC_STATICW, caption.wide, WS_CHILD | WS_VISIBLE | SS_LEFT, place.left,
                        place.top, place.width, place.height, window, nullptr, instance, nullptr);
    SendMessageW(text, WM_SETFONT, reinterpret_cast<WPARAM>(messageFont), FALSE);
    return floor_window::run(window, show, messageFont);
}
