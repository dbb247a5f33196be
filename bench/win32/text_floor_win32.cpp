// The floor of the Windows start-up benchmark: a window of the program's client size and
// frame, with the same manifest (common controls 6, per-monitor density), that shows one
// static text in the desktop's message font. It pays what any Win32 window with text pays and
// nothing of the program's own.
#include <windows.h>

#include <commctrl.h>

namespace {

constexpr int clientWidth = 467;
constexpr int clientHeight = 276;
constexpr DWORD windowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
constexpr DWORD windowExStyle = WS_EX_DLGMODALFRAME;

HFONT messageFont = nullptr;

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
    const INITCOMMONCONTROLSEX commonControls{sizeof commonControls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&commonControls);

    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = L"TextFloor";
    RegisterClassExW(&windowClass);

    RECT frame{0, 0, clientWidth, clientHeight};
    AdjustWindowRectEx(&frame, windowStyle, FALSE, windowExStyle);
    RECT workArea{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &workArea, 0);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    const HWND window =
        CreateWindowExW(windowExStyle, windowClass.lpszClassName, L"Text floor", windowStyle,
                        workArea.left + (workArea.right - workArea.left - width) / 2,
                        workArea.top + (workArea.bottom - workArea.top - height) / 2, width, height,
                        nullptr, nullptr, instance, nullptr);
    if (!window)
        return 1;

    NONCLIENTMETRICSW desktop{};
    desktop.cbSize = sizeof desktop;
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof desktop, &desktop, 0))
        messageFont = CreateFontIndirectW(&desktop.lfMessageFont);
    const HWND text =
        CreateWindowExW(0, WC_STATICW, L"Ворелан качества воды", WS_CHILD | WS_VISIBLE | SS_LEFT,
                        104, 16, 273, 25, window, nullptr, instance, nullptr);
    SendMessageW(text, WM_SETFONT, reinterpret_cast<WPARAM>(messageFont), FALSE);

    ShowWindow(window, show);
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    if (messageFont)
        DeleteObject(messageFont);
    return int(message.wParam);
}
