#include "form1.h"
#include "handles.h"

#include <windows.h>

#include <commctrl.h>

namespace {

// The window has no default button, so Enter runs nothing whatever has the focus; the dialog
// manager would take it for a click of a focused button. Space still clicks one.
bool isEnterInTheWindow(HWND window, const MSG &message)
{
    const bool enter = (message.message == WM_KEYDOWN || message.message == WM_KEYUP ||
                        message.message == WM_CHAR) &&
                       message.wParam == VK_RETURN;
    return enter && (message.hwnd == window || IsChild(window, message.hwnd));
}

} // namespace

// Tab and Shift+Tab move the focus as in a dialog box. Enter never reaches the dialog
// manager, and Esc it turns into the command IDCANCEL, which no control carries and the
// window ignores, so neither runs a check nor closes the window.
int runMessageLoop(HWND window)
{
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (isEnterInTheWindow(window, message))
            continue;
        if (!IsDialogMessageW(window, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return int(message.wParam);
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show)
{
    const win32::ComApartment com;
    // The manifest asks for the common controls 6; this loads them.
    const INITCOMMONCONTROLSEX commonControls{sizeof commonControls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&commonControls);

    Form1 form(instance, show);
    if (!form.window())
        return 1;
    return runMessageLoop(form.window());
}
