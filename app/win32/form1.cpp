#include "form1.h"

#include "accessibility.h"
#include "font_fit.h"
#include "photograph.h"
#include "photograph_place.h"
#include "press.h"
#include "system_functions.h"

#include <commctrl.h>

#include <string>
#include <tuple>

namespace {

using form1::Kind;

constexpr wchar_t windowClassName[] = L"Vorelan.Form1";
// A fixed dialog frame with the window menu and a close button: nothing to resize,
// minimise or maximise with.
constexpr DWORD windowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
constexpr DWORD windowExStyle = WS_EX_DLGMODALFRAME;

// The layout was drawn for an eight-point dialog font in the first of form1::dialogFaces,
// which "MS Shell Dlg" stands for on every Windows. The title has a font of its own.
constexpr wchar_t layoutFontFace[] = L"MS Shell Dlg";
constexpr int layoutFontPoints = 8;
constexpr COLORREF titleColour =
    RGB(form1::titleColour.red, form1::titleColour.green, form1::titleColour.blue);

// Control identifiers follow the tab order from here. None is IDOK (1) or IDCANCEL (2), which
// the dialog manager sends for Enter and Esc.
constexpr int firstControlId = 100;

// wchar_t is UTF-16 on Windows, as the checks' and the window's texts are.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

std::wstring wide(std::u16string_view text)
{
    return {text.begin(), text.end()};
}

int idOf(const form1::Control &control)
{
    return firstControlId + control.tabIndex;
}

// The control's row in form1::controls, where the window keeps its window.
std::size_t rowOf(const form1::Control &control)
{
    return std::size_t(&control - std::begin(form1::controls));
}

// Each kind of control as the desktop's own control class and styles.
const wchar_t *windowClassOf(Kind kind)
{
    switch (kind) {
    case Kind::Label:
        return WC_STATICW;
    case Kind::Field:
        return WC_EDITW;
    case Kind::Frame:
    case Kind::Button:
    case Kind::Picture:
        break;
    }
    return WC_BUTTONW;
}

DWORD styleOf(const form1::Control &control)
{
    switch (control.kind) {
    case Kind::Label:
        return SS_LEFT | SS_NOPREFIX;
    case Kind::Frame:
        return BS_GROUPBOX;
    case Kind::Button:
        return WS_TABSTOP | BS_PUSHBUTTON;
    case Kind::Field:
        // Read-only: typing, pasting and deleting are refused, but the field takes the focus
        // and its text can be selected and copied.
        return WS_TABSTOP | ES_LEFT | ES_AUTOHSCROLL | (control.readOnly ? ES_READONLY : 0);
    case Kind::Picture:
        break;
    }
    return 0;
}

DWORD extendedStyleOf(Kind kind)
{
    return kind == Kind::Field ? WS_EX_CLIENTEDGE : 0;
}

std::u16string textOf(HWND control)
{
    std::u16string text(std::size_t(GetWindowTextLengthW(control)), u'\0');
    GetWindowTextW(control, reinterpret_cast<wchar_t *>(text.data()), int(text.size() + 1));
    return text;
}

int screenDpi()
{
    const win32::ScreenContext screen;
    return GetDeviceCaps(screen.get(), LOGPIXELSY);
}

// The window's own density, which is its screen's. GetDpiForWindow came with Windows 10
// 1607; before it, every window has the system's.
int densityOf(HWND window)
{
    using GetDpiForWindow = UINT(WINAPI *)(HWND);
    const auto getDpiForWindow =
        win32::lookUp<GetDpiForWindow>(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow");
    const UINT dpi = getDpiForWindow ? getDpiForWindow(window) : 0;
    return dpi ? int(dpi) : screenDpi();
}

int width(const RECT &rectangle)
{
    return rectangle.right - rectangle.left;
}

int height(const RECT &rectangle)
{
    return rectangle.bottom - rectangle.top;
}

// The room a verdict has in a result field in that font: the field's formatting rectangle,
// inside its border and the margins the font gives it.
int textRoomOf(HWND field, HFONT font)
{
    SendMessageW(field, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    RECT area{};
    SendMessageW(field, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&area));
    return width(area);
}

} // namespace

Form1::Form1(HINSTANCE instance, int show) : instance(instance), dpi(screenDpi())
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = windowClassName;
    RegisterClassExW(&windowClass);

    // No task-bar entry: Windows lists only unowned windows there, so the window is owned
    // by a hidden one that is never shown.
    owner.reset(CreateWindowExW(0, WC_STATICW, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                instance, nullptr));

    RECT frame{0, 0, scaled(form1::clientSize.width), scaled(form1::clientSize.height)};
    AdjustWindowRectEx(&frame, windowStyle, FALSE, windowExStyle);
    RECT workArea{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &workArea, 0);
    const int left = workArea.left + (width(workArea) - width(frame)) / 2;
    const int top = workArea.top + (height(workArea) - height(frame)) / 2;
    CreateWindowExW(windowExStyle, windowClassName, wide(form1::title).c_str(), windowStyle, left,
                    top, width(frame), height(frame), owner.get(), nullptr, instance, this);
    if (!handle)
        return;
    // Made on a screen of another density than the system's, the window is laid out at its
    // screen's; the frame grows or shrinks about its centre to hold that.
    RECT client{};
    GetClientRect(handle, &client);
    const int dx = scaled(form1::clientSize.width) - width(client);
    const int dy = scaled(form1::clientSize.height) - height(client);
    if (dx || dy)
        SetWindowPos(handle, nullptr, left - dx / 2, top - dy / 2, width(frame) + dx,
                     height(frame) + dy, SWP_NOZORDER | SWP_NOACTIVATE);
    // The two images of the program's icon: 32 x 32 for the task switcher, 16 x 16 for the
    // caption, which shows it only when the window sets it itself. Both are given before the
    // window is shown: given by a timer after the first frame, the large one left the window
    // without the focus under Wine in about one start in three.
    for (const auto &[which, width, height] : {std::tuple{ICON_BIG, SM_CXICON, SM_CYICON},
                                               std::tuple{ICON_SMALL, SM_CXSMICON, SM_CYSMICON}}) {
        const HANDLE icon = LoadImageW(instance, L"IDI_ICON1", IMAGE_ICON, GetSystemMetrics(width),
                                       GetSystemMetrics(height), LR_SHARED);
        SendMessageW(handle, WM_SETICON, WPARAM(which), reinterpret_cast<LPARAM>(icon));
    }
    ShowWindow(handle, show);
}

LRESULT CALLBACK Form1::windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto *const form =
            static_cast<Form1 *>(reinterpret_cast<CREATESTRUCTW *>(lParam)->lpCreateParams);
        form->handle = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
    }
    auto *const form = reinterpret_cast<Form1 *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    return form ? form->handleMessage(message, wParam, lParam)
                : DefWindowProcW(window, message, wParam, lParam);
}

LRESULT Form1::handleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        dpi = densityOf(handle);
        createControls();
        showPhotograph();
        giveFonts();
        return 0;
    case WM_DPICHANGED: {
        // Moved to a screen of another density, or its density changed: the layout at the new
        // one, in the frame Windows suggests for it.
        dpi = HIWORD(wParam);
        layOut();
        const RECT &suggested = *reinterpret_cast<const RECT *>(lParam);
        SetWindowPos(handle, nullptr, suggested.left, suggested.top, width(suggested),
                     height(suggested), SWP_NOZORDER | SWP_NOACTIVATE);
        RedrawWindow(handle, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
        return 0;
    }
    case WM_ERASEBKGND:
        paintBackground(reinterpret_cast<HDC>(wParam));
        return 1;
    case WM_CTLCOLORSTATIC:
        if (reinterpret_cast<HWND>(lParam) == control(form1::titleName))
            return reinterpret_cast<LRESULT>(paintTitleBackground(reinterpret_cast<HDC>(wParam)));
        break;
    case WM_ACTIVATE:
        // Activated, a window gets the focus itself; it goes back to the control that had
        // it, after an error box as at the start.
        if (LOWORD(wParam) == WA_INACTIVE) {
            rememberFocus();
        } else if (lastFocus) {
            SetFocus(lastFocus);
            return 0;
        }
        break;
    case WM_COMMAND:
        if (HIWORD(wParam) == BN_CLICKED)
            press(LOWORD(wParam));
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(handle, message, wParam, lParam);
}

// Each in its place at the window's density; given their fonts by giveFonts().
void Form1::createControls()
{
    // Made in tab order, which the dialog manager's Tab follows. The picture is no control of
    // its own: the window paints it as its background.
    for (const form1::Control *row : form1::tabOrder) {
        const RECT place = clientRectangle(*row);
        const HWND created = CreateWindowExW(
            extendedStyleOf(row->kind), windowClassOf(row->kind), wide(row->caption).c_str(),
            WS_CHILD | WS_VISIBLE | styleOf(*row), place.left, place.top, width(place),
            height(place), handle, reinterpret_cast<HMENU>(static_cast<INT_PTR>(idOf(*row))),
            instance, nullptr);
        controlWindows[rowOf(*row)] = created;
        // Typed and pasted text alike is cut to the limit.
        if (row->characterLimit)
            SendMessageW(created, EM_SETLIMITTEXT, WPARAM(row->characterLimit), 0);
        accessibility::name(created, *row);
    }
    lastFocus = control(form1::focusOrder.front()->name);
    for (const form1::ParameterRow &row : form1::parameterRows)
        accessibility::makeLiveRegion(control(row.result));
}

// The window at a new density: the photograph, every control's place, and the fonts, chosen
// for the controls in those places.
void Form1::layOut()
{
    showPhotograph();
    for (const form1::Control *row : form1::tabOrder) {
        const RECT place = clientRectangle(*row);
        SetWindowPos(control(row->name), nullptr, place.left, place.top, width(place),
                     height(place), SWP_NOZORDER | SWP_NOACTIVATE);
    }
    giveFonts();
}

// The photograph at the window's density: stored decoded at 96 and 192 dpi, decoded here at
// any other.
void Form1::showPhotograph()
{
    const SIZE size = photograph_place::sizeAt(dpi);
    const RECT shown = photograph_place::shownAt(dpi);
    photograph = photographOf(instance, photograph_place::resourceAt(dpi), size, shown);
    photographCorner = {scaled(form1::picture().place.left) + shown.left,
                        scaled(form1::picture().place.top) + shown.top};
    photographExtent = {width(shown), height(shown)};
    titleBrush.reset(photograph
                         ? photographBrushOf(clientRectangle(form1::control(form1::titleName)))
                         : nullptr);
}

// The fonts chosen for the controls in their places.
void Form1::giveFonts()
{
    // The controls keep the fonts they have until they are given the new ones.
    const win32::Font oldDialogFont = std::move(dialogFont);
    const win32::Font oldTitleFont = std::move(titleFont);
    chooseFonts();
    for (const form1::Control *row : form1::tabOrder) {
        const HFONT font = row->name == form1::titleName ? titleFont.get() : dialogFont.get();
        // The result fields have the dialog font already when it was measured in them; each
        // font an edit is given it measures again.
        const HWND window = control(row->name);
        if (reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)) != font)
            SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
}

// The window keeps the desktop's dialog font when every caption and verdict fits in it, and
// otherwise takes the font the layout was drawn for.
void Form1::chooseFonts()
{
    // In the screen's pixels, at the window's density.
    struct Measures {
        const Form1 &form;
        HFONT font;
        HDC screen;
        int textWidth(std::u16string_view text) const
        {
            SIZE extent{};
            GetTextExtentPoint32W(screen, wide(text).c_str(), int(text.size()), &extent);
            return extent.cx;
        }
        int lineHeight() const
        {
            TEXTMETRICW metrics{};
            GetTextMetricsW(screen, &metrics);
            return metrics.tmHeight;
        }
        form1::Size size(const form1::Control &control) const
        {
            const RECT place = form.clientRectangle(control);
            return {width(place), height(place)};
        }
        int scaled(int pixels) const { return form.scaled(pixels); }
        int fieldTextRoom(const form1::Control &field) const
        {
            return textRoomOf(form.control(field.name), font);
        }
    };
    const auto fitsEveryText = [this](HFONT font) {
        const win32::ScreenContext screen;
        const HGDIOBJ before = SelectObject(screen.get(), font);
        const bool fitting = form1::fitsEveryText<form1::VerdictRoom::FieldSays>(
            Measures{*this, font, screen.get()});
        SelectObject(screen.get(), before);
        return fitting;
    };

    NONCLIENTMETRICSW desktop{};
    desktop.cbSize = sizeof desktop;
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof desktop, &desktop, 0)) {
        // Given at the system's density.
        desktop.lfMessageFont.lfHeight = MulDiv(desktop.lfMessageFont.lfHeight, dpi, screenDpi());
        dialogFont.reset(CreateFontIndirectW(&desktop.lfMessageFont));
    }
    if (!dialogFont || !fitsEveryText(dialogFont.get())) {
        LOGFONTW layout{};
        layout.lfHeight = -MulDiv(layoutFontPoints, dpi, 72);
        layout.lfCharSet = DEFAULT_CHARSET;
        wcscpy_s(layout.lfFaceName, layoutFontFace);
        dialogFont.reset(CreateFontIndirectW(&layout));
    }

    // Where the title's face has no Cyrillic letters, Windows picks a sans-serif face that has.
    LOGFONTW title{};
    title.lfHeight = -MulDiv(form1::titlePoints, dpi, 72);
    title.lfWeight = FW_BOLD;
    title.lfCharSet = RUSSIAN_CHARSET;
    title.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
    wcscpy_s(title.lfFaceName, wide(form1::titleFace).c_str());
    titleFont.reset(CreateFontIndirectW(&title));
}

RECT Form1::clientRectangle(const form1::Control &row) const
{
    const form1::Rectangle place = form1::clientPlace(row);
    return {scaled(place.left), scaled(place.top), scaled(place.left + place.width),
            scaled(place.top + place.height)};
}

HWND Form1::control(std::string_view name) const
{
    return controlWindows[rowOf(form1::control(name))];
}

// A pattern brush of the photograph's part under that rectangle of the client area, whose
// origin is the rectangle's top left corner. A brush holds a copy of its bitmap, so it is made
// of that part only.
HBRUSH Form1::photographBrushOf(const RECT &place) const
{
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = width(place);
    format.bmiHeader.biHeight = -height(place);
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    void *pixels = nullptr;
    const win32::Bitmap part(
        CreateDIBSection(nullptr, &format, DIB_RGB_COLORS, &pixels, nullptr, 0));
    const win32::MemoryContext to(part.get());
    if (!to.get())
        return nullptr;
    // What is outside the photograph is the dialog colour, as around it in the window.
    const RECT whole{0, 0, width(place), height(place)};
    FillRect(to.get(), &whole, GetSysColorBrush(COLOR_3DFACE));
    photograph.copyTo(to.get(), {photographCorner.x - place.left, photographCorner.y - place.top},
                      photographExtent);
    return CreatePatternBrush(part.get());
}

// Image1 under everything: its shown part, which covers the client area, copied into its
// place. The frames are opaque, so it shows only around them.
void Form1::paintBackground(HDC dc) const
{
    RECT client{};
    GetClientRect(handle, &client);
    const HBRUSH dialogColour = GetSysColorBrush(COLOR_3DFACE);
    if (photograph) {
        photograph.copyTo(dc, photographCorner, photographExtent);
    } else {
        FillRect(dc, &client, dialogColour);
    }
    for (const form1::Control &row : form1::controls) {
        if (row.kind == Kind::Frame) {
            const RECT frame = clientRectangle(row);
            FillRect(dc, &frame, dialogColour);
        }
    }
}

// Label1 fills its background with the part of the photograph it stands on and writes its
// white letters over it, so the title has no background box of its own.
HBRUSH Form1::paintTitleBackground(HDC dc) const
{
    SetTextColor(dc, titleColour);
    SetBkMode(dc, TRANSPARENT);
    if (!titleBrush)
        return GetSysColorBrush(COLOR_3DFACE);
    POINT corner{0, 0};
    LPtoDP(dc, &corner, 1);
    SetBrushOrgEx(dc, corner.x, corner.y, nullptr);
    return titleBrush.get();
}

void Form1::rememberFocus()
{
    const HWND focus = GetFocus();
    if (focus && IsChild(handle, focus))
        lastFocus = focus;
}

void Form1::press(int controlId)
{
    // Control identifiers follow the tab order; Esc's IDCANCEL and the like are none of them.
    const std::size_t position = std::size_t(controlId - firstControlId);
    if (position >= std::size(form1::tabOrder))
        return;
    const form1::ParameterRow *row = form1::rowOfButton(form1::tabOrder[position]->name);
    if (!row)
        return;
    // Each box is modal and returns when it is closed, so the press goes on at once.
    struct Presenter {
        Form1 &form;
        std::u16string text(std::string_view field) const { return textOf(form.control(field)); }
        void showBox(std::u16string_view message, const form1::WhenClosed &whenClosed) const
        {
            form.showError(message);
            whenClosed();
        }
        void write(std::string_view field, std::u16string_view verdict) const
        {
            SetWindowTextW(form.control(field), wide(verdict).c_str());
        }
        void announce(std::string_view field, std::u16string_view verdict) const
        {
            accessibility::announce(form.control(field), verdict);
        }
    };
    Presenter presenter{*this};
    form1::press(*row, presenter);
}

// Modal to the window: it takes no input until the box is closed.
void Form1::showError(std::u16string_view message)
{
    MessageBoxW(handle, wide(message).c_str(), wide(checks::errorBoxTitle).c_str(),
                MB_ICONERROR | MB_OK);
}
