#include "form1.h"
#include "handles.h"

#include <windows.h>

#include <commctrl.h>

// Tab and Shift+Tab move the focus as in a dialog box. The dialog manager turns Enter and
// Esc into the commands IDOK and IDCANCEL, which no control carries and the window ignores,
// so neither runs a check nor closes the window.
int runMessageLoop(HWND window)
{
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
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
