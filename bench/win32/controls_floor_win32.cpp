// The controls floor of the Windows start-up benchmark: the text floor's window with the
// window's 16 controls from its description instead of the one static text, each the
// desktop's own control class in its place with its caption, all in the message font, and
// the focus in the first field as a dialog has it. It pays what Win32 (or Wine) makes any
// window with these controls pay, and nothing of the program's own: no photograph, no
// icons, no title font, no measuring of the fonts, no accessible names.
#include "floor_window.h"

namespace {

using form1::Kind;

HWND firstField = nullptr;

// In the client area, at 96 dpi as the benchmark runs.
RECT clientPlaceOf(const form1::Control &control)
{
    const form1::Rectangle place = form1::clientPlace(control);
    return {place.left, place.top, place.left + place.width, place.top + place.height};
}

struct ControlClass {
    const wchar_t *name;
    DWORD style;
    DWORD extendedStyle;
};

ControlClass classOf(const form1::Control &control)
{
    switch (control.kind) {
    case Kind::Label:
        return {WC_STATICW, SS_LEFT, 0};
    case Kind::Frame:
        return {WC_BUTTONW, BS_GROUPBOX, 0};
    case Kind::Button:
        return {WC_BUTTONW, WS_TABSTOP | BS_PUSHBUTTON, 0};
    case Kind::Field:
        return {WC_EDITW, DWORD(WS_TABSTOP | ES_AUTOHSCROLL | (control.readOnly ? ES_READONLY : 0)),
                WS_EX_CLIENTEDGE};
    case Kind::Picture:
        break;
    }
    return {};
}

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_ACTIVATE && LOWORD(wParam) != WA_INACTIVE && firstField) {
        SetFocus(firstField);
        return 0;
    }
    return floor_window::defaultProcedure(window, message, wParam, lParam);
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show)
{
    const HWND window =
        floor_window::make(instance, L"ControlsFloor", L"Controls floor", windowProcedure);
    if (!window)
        return 1;
    const HFONT messageFont = floor_window::messageFont();
    for (const form1::Control *row : form1::tabOrder) {
        const ControlClass kind = classOf(*row);
        const RECT place = clientPlaceOf(*row);
        const floor_window::Caption caption(row->caption);
        const HWND control = CreateWindowExW(
            kind.extendedStyle, kind.name, caption.wide, WS_CHILD | WS_VISIBLE | kind.style,
            place.left, place.top, place.right - place.left, place.bottom - place.top, window,
            nullptr, instance, nullptr);
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(messageFont), FALSE);
        if (!firstField && row->kind == Kind::Field)
            firstField = control;
    }
    return floor_window::run(window, show, messageFont);
}
