// Drives vorelan.exe the way a person does, with real key presses and mouse clicks
// (SendInput), and reads the window back through window messages: its frame, every control,
// the tab order, the limits, the checks and their error boxes, Enter and Esc, and closing.
// As a screen reader does, it reads the controls' names through MSAA and counts the
// live-region events of the verdicts.
//
//     driver.exe PATH\vorelan.exe
//     driver.exe --dpi DPI [--changed-to DPI] PATH\vorelan.exe
//
// Prints what fails and exits with 1 if anything did. Before the close tests it prints
// "screenshot LEFT TOP RIGHT BOTTOM" (the window on the screen) and waits for a line on its
// input, so that the caller can take a picture of the window with three verdicts. For each
// verdict written it prints "notification WINDOW<tab>VERDICT", the line the caller's stand-in
// of UI Automation must have recorded.
//
// With --dpi, on a screen of that density, it only reads the layout there: the client area and
// every control scaled from 96 dpi, and every verdict within its field's text area; with
// --changed-to, again after a WM_DPICHANGED to that density. Then the screenshot as above.

#include "expected.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <oleacc.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

// What the user must see comes from the tests' own statement of it (tests/expected), never
// from the program. Windows' wide characters are UTF-16, as its texts are.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

std::wstring wide(std::u16string_view text)
{
    return {reinterpret_cast<const wchar_t *>(text.data()), text.size()};
}

std::wstring wide(std::string_view name)
{
    return {name.begin(), name.end()};
}

const std::wstring windowCaption = wide(expected::title);
const std::wstring boxTitle = wide(expected::text::boxTitle);
const std::wstring unchanged = L"\x1"; // a check that leaves its result field as it was
constexpr SIZE clientSize{expected::clientSize.width, expected::clientSize.height};
constexpr DWORD timeoutMs = 10000;
// MinGW's liboleacc.a makes IID_IAccessible an import of the DLL rather than the GUID.
constexpr GUID accessibleInterface{
    0x618736e0, 0x3c3d, 0x11cf, {0x81, 0x0c, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

int failures = 0;

void print(const std::wstring &line, FILE *stream = stdout)
{
    const std::wstring text = line + L"\n";
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string utf8(std::size_t(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), utf8.data(), length, nullptr,
                        nullptr);
    fwrite(utf8.data(), 1, utf8.size(), stream);
    fflush(stream);
}

bool expect(bool passed, const std::wstring &what)
{
    if (!passed) {
        ++failures;
        print(L"FAIL: " + what, stderr);
    }
    return passed;
}

template <typename Value>
bool expectEqual(const Value &actual, const Value &expected, const std::wstring &what)
{
    return expect(actual == expected, what);
}

std::wstring hresultText(HRESULT result)
{
    wchar_t text[16];
    swprintf(text, std::size(text), L"0x%08lx", static_cast<unsigned long>(result));
    return text;
}

std::wstring quoted(const std::wstring &text)
{
    return L"\"" + text + L"\"";
}

bool isSet(const std::wstring &text)
{
    return !text.empty();
}
template <typename Value> bool isSet(const Value &value)
{
    return bool(value);
}

// Waits, handling the thread's messages meanwhile: the program's WinEvents come in through
// them.
void pause(DWORD ms)
{
    const DWORD start = GetTickCount();
    DWORD passed = 0;
    do {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, ms - passed, QS_ALLINPUT);
        MSG message{};
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
        passed = GetTickCount() - start;
    } while (passed < ms);
}

// Polls until condition() gives something true and returns it; a default value and a failure
// after the time-out.
template <typename Condition>
auto waitFor(Condition condition, const std::wstring &what) -> decltype(condition())
{
    const DWORD start = GetTickCount();
    while (true) {
        if (auto value = condition(); isSet(value))
            return value;
        if (GetTickCount() - start > timeoutMs) {
            expect(false, L"timed out waiting for " + what);
            return {};
        }
        pause(20);
    }
}

// Input, as a keyboard and a mouse make it

void send(std::vector<INPUT> inputs)
{
    SendInput(UINT(inputs.size()), inputs.data(), sizeof(INPUT));
    pause(30);
}

INPUT key(WORD virtualKey, bool up, bool extended = false)
{
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = virtualKey;
    input.ki.dwFlags = (up ? KEYEVENTF_KEYUP : 0) | (extended ? KEYEVENTF_EXTENDEDKEY : 0);
    return input;
}

// Presses the keys one after another, holding each down until the last, as in Ctrl+A.
void chord(std::initializer_list<WORD> keys, bool extended = false)
{
    std::vector<INPUT> inputs;
    for (WORD k : keys)
        inputs.push_back(key(k, false, extended));
    for (auto k = std::rbegin(keys); k != std::rend(keys); ++k)
        inputs.push_back(key(*k, true, extended));
    send(inputs);
}

void type(const std::wstring &text)
{
    for (wchar_t c : text) {
        INPUT down{};
        down.type = INPUT_KEYBOARD;
        down.ki.wScan = WORD(c);
        down.ki.dwFlags = KEYEVENTF_UNICODE;
        INPUT up = down;
        up.ki.dwFlags |= KEYEVENTF_KEYUP;
        send({down, up});
    }
}

// The place travels with the click's own input, in the screen's normalised coordinates: after a
// separate SetCursorPos, Wine can still take the X server's older report of the pointer for
// where it is, and the click then lands where the last one did.
void clickAt(POINT screen)
{
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    INPUT move{};
    move.type = INPUT_MOUSE;
    move.mi.dx = MulDiv(screen.x, 65535, width - 1);
    move.mi.dy = MulDiv(screen.y, 65535, height - 1);
    move.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    INPUT down = move;
    down.mi.dwFlags |= MOUSEEVENTF_LEFTDOWN;
    INPUT up = move;
    up.mi.dwFlags |= MOUSEEVENTF_LEFTUP;
    send({move, down, up});
}

// Reading windows of another process

std::wstring textOf(HWND window)
{
    const auto length = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
    std::wstring text(std::size_t(length) + 1, L'\0');
    SendMessageW(window, WM_GETTEXT, WPARAM(text.size()), reinterpret_cast<LPARAM>(text.data()));
    text.resize(std::size_t(length));
    return text;
}

std::wstring classOf(HWND window)
{
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

std::wstring clipboardText()
{
    std::wstring text;
    if (!waitFor([] { return OpenClipboard(nullptr); }, L"the clipboard"))
        return text;
    if (const HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto *chars = static_cast<const wchar_t *>(GlobalLock(data))) {
            text = chars;
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

// The live-region events raised on the desktop, as a screen reader outside the program
// receives them.
struct LiveRegionEvent {
    HWND window;
    LONG object;
    LONG child;
};
std::vector<LiveRegionEvent> liveRegionEvents;

class LiveRegionHook {
public:
    LiveRegionHook()
        : hook(SetWinEventHook(EVENT_OBJECT_LIVEREGIONCHANGED, EVENT_OBJECT_LIVEREGIONCHANGED,
                               nullptr, record, 0, 0, WINEVENT_OUTOFCONTEXT))
    {
        expect(hook != nullptr, L"a hook for the live-region events");
    }
    ~LiveRegionHook()
    {
        if (hook)
            UnhookWinEvent(hook);
    }
    LiveRegionHook(const LiveRegionHook &) = delete;
    LiveRegionHook &operator=(const LiveRegionHook &) = delete;

private:
    static void CALLBACK record(HWINEVENTHOOK, DWORD, HWND window, LONG object, LONG child, DWORD,
                                DWORD)
    {
        liveRegionEvents.push_back({window, object, child});
    }
    HWINEVENTHOOK hook;
};

struct ComApartment {
    ComApartment() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    ~ComApartment() { CoUninitialize(); }
    ComApartment(const ComApartment &) = delete;
    ComApartment &operator=(const ComApartment &) = delete;
};

struct ReleaseInterface {
    void operator()(IUnknown *object) const { object->Release(); }
};
using Accessible = std::unique_ptr<IAccessible, ReleaseInterface>;

// The mean red, green and blue of a rectangle of the screen, from 0 to 1.
std::vector<double> meanColour(const RECT &area)
{
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    BITMAPINFO format{};
    format.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void *bits = nullptr;
    const HDC screen = GetDC(nullptr);
    const HDC memory = CreateCompatibleDC(screen);
    const HBITMAP bitmap = CreateDIBSection(screen, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
    const HGDIOBJ before = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY);
    std::vector<double> sums(3, 0.0);
    const auto *pixels = static_cast<const BYTE *>(bits);
    for (int i = 0; i < width * height; ++i) {
        for (int channel = 0; channel < 3; ++channel)
            sums[std::size_t(channel)] += pixels[4 * i + 2 - channel] / 255.0;
    }
    SelectObject(memory, before);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    for (double &sum : sums)
        sum /= width * height;
    return sums;
}

// The window's controls in the order of their tab indexes, which is also the order the
// window stacks them in: name, class, rectangle in the client area, caption, the styles
// they must have and must not have, the character limit of the fields, and the name screen
// readers give the fields and buttons.
struct Expected {
    std::wstring name;
    std::wstring windowClass;
    RECT rectangle;
    std::wstring text;
    DWORD style;
    DWORD notStyle;
    int limit; // fields only; -1: none
    std::wstring accessibleName;
    bool takesFocus;
};

constexpr DWORD shown = WS_CHILD | WS_VISIBLE;
constexpr DWORD label = shown | SS_NOPREFIX, notLabel = WS_TABSTOP | WS_DISABLED;
constexpr DWORD group = shown | BS_GROUPBOX, notGroup = WS_TABSTOP | WS_DISABLED;
constexpr DWORD button = shown | WS_TABSTOP, notButton = WS_DISABLED | BS_DEFPUSHBUTTON;
constexpr DWORD field = shown | WS_TABSTOP | ES_AUTOHSCROLL,
                notField = WS_DISABLED | ES_READONLY | ES_MULTILINE | ES_WANTRETURN;
constexpr DWORD result = field | ES_READONLY, notResult = WS_DISABLED | ES_MULTILINE;
constexpr int noLimit = -1;

// Each kind of control as the Windows control it must be.
Expected asWindowsControl(const expected::Control &control)
{
    const expected::Rectangle place = expected::inClientArea(control);
    Expected windows{wide(control.name),
                     L"",
                     {place.left, place.top, place.left + place.width, place.top + place.height},
                     wide(control.caption),
                     0,
                     0,
                     0,
                     wide(control.accessibleName),
                     expected::takesFocus(control)};
    switch (control.kind) {
    case expected::Kind::Label:
        windows.windowClass = L"Static", windows.style = label, windows.notStyle = notLabel;
        break;
    case expected::Kind::Frame:
        windows.windowClass = L"Button", windows.style = group, windows.notStyle = notGroup;
        break;
    case expected::Kind::Button:
        windows.windowClass = L"Button", windows.style = button, windows.notStyle = notButton;
        break;
    case expected::Kind::Field:
        windows.windowClass = L"Edit";
        windows.style = control.readOnly ? result : field;
        windows.notStyle = control.readOnly ? notResult : notField;
        windows.limit = control.limit ? control.limit : noLimit;
        break;
    case expected::Kind::Picture: // drawn by the window itself
        break;
    }
    return windows;
}

const std::vector<Expected> controls = [] {
    std::vector<const expected::Control *> ordered;
    for (const expected::Control &control : expected::controls) {
        if (control.kind != expected::Kind::Picture)
            ordered.push_back(&control);
    }
    std::sort(ordered.begin(), ordered.end(),
              [](const auto *a, const auto *b) { return a->tabIndex < b->tabIndex; });
    std::vector<Expected> windows;
    for (const expected::Control *control : ordered)
        windows.push_back(asWindowsControl(*control));
    return windows;
}();

// The controls that take the focus, in the order Tab visits them.
const std::vector<std::wstring> tabOrder = [] {
    std::vector<std::wstring> names;
    for (const Expected &control : controls) {
        if (control.takesFocus)
            names.push_back(control.name);
    }
    return names;
}();

struct Row {
    std::string_view parameter;
    std::wstring input;
    std::wstring button;
    std::wstring result;
    std::size_t limit;
};

Row rowOf(std::string_view parameter)
{
    const expected::Row &row = expected::row(parameter);
    return {parameter, wide(row.input), wide(row.button), wide(row.result),
            std::size_t(expected::control(row.input).limit)};
}

const Row oxygen = rowOf("oxygen");
const Row nitrates = rowOf("nitrates");
const Row ph = rowOf("pH");
const Row *const rows[] = {&oxygen, &nitrates, &ph};

// A case of the table of checks, by its name: the row whose button checks it, the text typed
// and what a press of the button then shows, the boxes' texts and the verdict written or
// unchanged.
struct Checked {
    const Row &row;
    std::wstring value;
    std::vector<std::wstring> messages;
    std::wstring verdict;
};

Checked checked(std::string_view name)
{
    const expected::CheckCase &shown = expected::checkCase(name);
    const Row *const *row = std::find_if(std::begin(rows), std::end(rows), [&](const Row *r) {
        return r->parameter == shown.parameter;
    });
    if (row == std::end(rows))
        expected::missing("row for the case", name);
    std::vector<std::wstring> messages;
    for (std::size_t i = 0; i < shown.boxCount; ++i)
        messages.push_back(wide(shown.boxes[i]));
    return {**row, wide(shown.input), messages, shown.verdict ? wide(*shown.verdict) : unchanged};
}

// What an error box showed.
struct Box {
    std::wstring title;
    std::wstring text;
    std::vector<std::wstring> buttons;
    bool hasIcon = false;
    bool operator==(const Box &) const = default;
};

Box errorBox(const std::wstring &text)
{
    return {boxTitle, text, {L"OK"}, true};
}

std::wstring describe(const std::vector<Box> &boxes)
{
    std::wstring text = L"[";
    for (const Box &box : boxes) {
        text += L" {" + box.title + L" | " + box.text + L" |";
        for (const std::wstring &b : box.buttons)
            text += L" " + b;
        text += box.hasIcon ? L" | icon}" : L" | no icon}";
    }
    return text + L" ]";
}

// The program running, and the person in front of it.
class Program {
public:
    explicit Program(const std::wstring &path)
    {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        std::wstring commandLine = L"\"" + path + L"\"";
        if (!expect(CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                                   nullptr, nullptr, &startup, &process),
                    L"starting " + path))
            return;
        WaitForInputIdle(process.hProcess, timeoutMs);
        window = waitFor([this] { return findWindow(); }, L"the program's window");
        for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
            children.push_back(child);
    }
    ~Program()
    {
        if (process.hProcess) {
            if (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT)
                TerminateProcess(process.hProcess, 1);
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        }
    }
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    bool ready() const { return window && children.size() == std::size(controls); }

    HWND control(const std::wstring &name) const
    {
        for (std::size_t i = 0; i < std::size(controls) && i < children.size(); ++i) {
            if (name == controls[i].name)
                return children[i];
        }
        return nullptr;
    }
    std::wstring nameOf(HWND control) const
    {
        for (std::size_t i = 0; i < std::size(controls) && i < children.size(); ++i) {
            if (children[i] == control)
                return controls[i].name;
        }
        return control ? L"(another window)" : L"(none)";
    }
    std::wstring text(const std::wstring &name) const { return textOf(control(name)); }

    HWND focus() const
    {
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        return GetGUIThreadInfo(process.dwThreadId, &info) ? info.hwndFocus : nullptr;
    }
    std::wstring focused() const { return nameOf(focus()); }

    POINT onScreen(const std::wstring &name, int dx, int dy) const
    {
        RECT r{};
        GetWindowRect(control(name), &r);
        return {dx >= 0 ? r.left + dx : r.right + dx, r.top + dy};
    }
    void click(const std::wstring &name) const
    {
        RECT r{};
        GetWindowRect(control(name), &r);
        clickAt({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    }
    void focusOn(const std::wstring &name) const
    {
        click(name);
        waitFor([&] { return focused() == name; }, L"the focus in " + name);
    }
    void enterValue(const Row &row, const std::wstring &value) const
    {
        focusOn(row.input);
        chord({VK_CONTROL, 'A'});
        chord({VK_BACK});
        type(value);
        const std::wstring kept = value.substr(0, row.limit);
        waitFor([&] { return text(row.input) == kept; }, quoted(kept) + L" in " + row.input);
    }

    std::vector<HWND> boxes() const
    {
        std::vector<HWND> found;
        std::pair<HWND, std::vector<HWND> *> context{window, &found};
        EnumWindows(
            [](HWND candidate, LPARAM data) {
                auto *context = reinterpret_cast<std::pair<HWND, std::vector<HWND> *> *>(data);
                if (IsWindowVisible(candidate) &&
                    GetWindow(candidate, GW_OWNER) == context->first &&
                    classOf(candidate) == L"#32770")
                    context->second->push_back(candidate);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&context));
        return found;
    }

    // Does what action() does and returns the error boxes that followed, one after another,
    // each closed with Enter on its OK button. While a box is up the window refuses clicks,
    // so a click into a result field after the action tells the two apart: either a new box
    // shows, or the field takes the focus, and then everything the action set off is done.
    std::vector<Box> act(const std::function<void()> &action,
                         const std::function<void(HWND)> &onBox = {}) const
    {
        expect(boxes().empty(), L"no box is up before the action");
        const std::wstring sentinel = focused() == L"Text6" ? L"Text5" : L"Text6";
        action();
        std::vector<Box> shown;
        std::set<HWND> seen;
        while (true) {
            clickAt(onScreen(sentinel, -12, 12));
            const HWND box = waitFor(
                [&]() -> HWND {
                    for (HWND b : boxes()) {
                        if (!seen.count(b))
                            return b;
                    }
                    return focused() == sentinel ? HWND_MESSAGE : nullptr;
                },
                L"an error box or the end of the check");
            if (!box || box == HWND_MESSAGE)
                break;
            seen.insert(box);
            shown.push_back(read(box));
            expect(!IsWindowEnabled(window), L"the window takes no input while a box is up");
            if (onBox)
                onBox(box);
            waitFor([&] { return GetForegroundWindow() == box; }, L"the box to take the keyboard");
            chord({VK_RETURN});
            waitFor([&] { return !IsWindow(box) || !IsWindowVisible(box); }, L"the box to close");
        }
        expect(boxes().empty(), L"no box is left up");
        return shown;
    }

    // Types a value into the row and presses its button, with the mouse or, from the
    // keyboard, by tabbing to the button and pressing Space. Returns the boxes shown. The
    // verdict written (or unchanged) raises its events, which are checked here.
    std::vector<Box> check(const Row &row, const std::wstring &value, bool byKeyboard,
                           const std::wstring &written,
                           const std::function<void(HWND)> &onBox = {}) const
    {
        enterValue(row, value);
        pause(50);
        liveRegionEvents.clear();
        const std::vector<Box> shown = act(
            [&] {
                if (!byKeyboard)
                    return click(row.button);
                // The three input fields come first in the tab order, then the three buttons.
                for (int step = 0; step < 3; ++step)
                    chord({VK_TAB});
                waitFor([&] { return focused() == row.button; },
                        std::wstring(L"the focus on ") + row.button);
                chord({VK_SPACE});
            },
            onBox);
        expectAnnounced(row, std::wstring(row.input) + L" " + quoted(value), written);
        return shown;
    }

    // A verdict written raises one live-region event, on its result field's own object, and
    // one notification; a check that writes nothing raises neither.
    void expectAnnounced(const Row &row, const std::wstring &what,
                         const std::wstring &written) const
    {
        std::vector<std::wstring> expected;
        if (written != unchanged)
            expected.push_back(row.result);
        waitFor([&] { return liveRegionEvents.size() >= expected.size(); },
                what + L": the live-region events");
        pause(100); // and none after them
        std::vector<std::wstring> raised;
        std::wstring seen;
        for (const LiveRegionEvent &event : liveRegionEvents) {
            raised.push_back(nameOf(event.window));
            if (event.object != OBJID_CLIENT || event.child != CHILDID_SELF)
                raised.back() += L" object " + std::to_wstring(event.object) + L" child " +
                                 std::to_wstring(event.child);
            seen += L" " + raised.back();
        }
        expect(raised == expected, what + L": live-region events on [" + seen + L" ]");
        if (written != unchanged)
            print(L"notification " +
                  std::to_wstring(reinterpret_cast<std::uintptr_t>(control(row.result))) + L"\t" +
                  written);
    }

    HWND window = nullptr;
    PROCESS_INFORMATION process{};

private:
    static Box read(HWND box)
    {
        Box read;
        wchar_t title[256] = {};
        GetWindowTextW(box, title, 256);
        read.title = title;
        for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
            const LONG style = GetWindowLongW(child, GWL_STYLE);
            if (classOf(child) == L"Button")
                read.buttons.push_back(textOf(child));
            else if (classOf(child) == L"Static" && (style & SS_TYPEMASK) == SS_ICON)
                read.hasIcon = true;
            else if (classOf(child) == L"Static" && !textOf(child).empty())
                read.text += (read.text.empty() ? L"" : L"\n") + textOf(child);
        }
        return read;
    }

    HWND findWindow() const
    {
        std::pair<DWORD, HWND> context{process.dwProcessId, nullptr};
        EnumWindows(
            [](HWND candidate, LPARAM data) {
                auto *context = reinterpret_cast<std::pair<DWORD, HWND> *>(data);
                DWORD owner = 0;
                GetWindowThreadProcessId(candidate, &owner);
                wchar_t caption[64] = {};
                GetWindowTextW(candidate, caption, 64);
                if (owner == context->first && IsWindowVisible(candidate) &&
                    caption == windowCaption)
                    context->second = candidate;
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&context));
        return context.second;
    }

    std::vector<HWND> children;
};

void section(const wchar_t *name)
{
    print(std::wstring(L"== ") + name);
}

RECT clientRect(HWND control, HWND window)
{
    RECT r{};
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT *>(&r), 2);
    return r;
}

std::wstring describe(const RECT &r)
{
    return std::to_wstring(r.left) + L"," + std::to_wstring(r.top) + L" " +
           std::to_wstring(r.right - r.left) + L"x" + std::to_wstring(r.bottom - r.top);
}

void testWindow(const Program &program)
{
    section(L"the window's frame, place and focus");
    const HWND window = program.window;
    const LONG style = GetWindowLongW(window, GWL_STYLE);
    const LONG exStyle = GetWindowLongW(window, GWL_EXSTYLE);
    expectEqual(style & (WS_CAPTION | WS_SYSMENU), LONG(WS_CAPTION | WS_SYSMENU),
                L"a caption with the window menu and a close button");
    expectEqual(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX), 0L,
                L"no resizing frame, no minimise and no maximise button");
    expect(exStyle & WS_EX_DLGMODALFRAME, L"a fixed dialog frame");
    // Windows lists a window in the task bar when it is unowned or asks to be listed.
    const HWND owner = GetWindow(window, GW_OWNER);
    expect(owner && !IsWindowVisible(owner), L"owned by a hidden window");
    expect(!(exStyle & WS_EX_APPWINDOW), L"not asking for a task-bar entry");

    RECT clientArea{};
    GetClientRect(window, &clientArea);
    expectEqual(describe(clientArea), describe({0, 0, clientSize.cx, clientSize.cy}),
                L"the client area's size");
    RECT frame{}, workArea{};
    GetWindowRect(window, &frame);
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &workArea, 0);
    const LONG dx = (frame.left + frame.right) - (workArea.left + workArea.right);
    const LONG dy = (frame.top + frame.bottom) - (workArea.top + workArea.bottom);
    expect(dx >= -2 && dx <= 2 && dy >= -2 && dy <= 2,
           L"centred on the work area: the window is at " + describe(frame));

    waitFor([&] { return program.focused() == L"Text1"; }, L"the focus in Text1 at the start");
}

void testControls(const Program &program)
{
    section(L"every control: class, place, caption, styles, limits");
    for (const Expected &expected : controls) {
        const HWND control = program.control(expected.name);
        const std::wstring name = expected.name;
        if (!expect(control != nullptr, name + L" exists"))
            continue;
        expectEqual(classOf(control), std::wstring(expected.windowClass), name + L" class");
        expectEqual(describe(clientRect(control, program.window)), describe(expected.rectangle),
                    name + L" place and size");
        expectEqual(textOf(control), std::wstring(expected.text), name + L" caption");
        const LONG style = GetWindowLongW(control, GWL_STYLE);
        expectEqual(DWORD(style) & expected.style, expected.style, name + L" has its styles");
        expectEqual(DWORD(style) & expected.notStyle, DWORD(0), name + L" lacks other styles");
        if (expected.windowClass == std::wstring(L"Button"))
            expectEqual(DWORD(style) & BS_TYPEMASK, expected.style & BS_TYPEMASK,
                        name + L" button kind");
        if (expected.windowClass == std::wstring(L"Edit")) {
            expect(GetWindowLongW(control, GWL_EXSTYLE) & WS_EX_CLIENTEDGE,
                   name + L" has a sunken border");
            const auto limit = SendMessageW(control, EM_GETLIMITTEXT, 0, 0);
            if (expected.limit == noLimit)
                expect(limit > 10000, name + L" has no character limit");
            else
                expectEqual(limit, LRESULT(expected.limit), name + L" character limit");
        }
    }
}

void testAccessibleNames(const Program &program)
{
    section(L"the fields' and buttons' names through MSAA");
    VARIANT self{};
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    const auto roleOf = [&self](IAccessible *object) {
        VARIANT role{};
        object->get_accRole(self, &role);
        return role.vt == VT_I4 ? role.lVal : -1;
    };
    for (const Expected &expected : controls) {
        if (!expected.takesFocus)
            continue;
        const std::wstring what = expected.name;
        const HWND control = program.control(expected.name);
        IAccessible *found = nullptr, *made = nullptr;
        const HRESULT foundResult = AccessibleObjectFromWindow(
            control, DWORD(OBJID_CLIENT), accessibleInterface, reinterpret_cast<void **>(&found));
        // The desktop's own object for the control, which knows nothing of the program's names.
        const HRESULT madeResult = CreateStdAccessibleObject(
            control, OBJID_CLIENT, accessibleInterface, reinterpret_cast<void **>(&made));
        const Accessible object(found), standard(made);
        if (!expect(object && standard, what + L": an accessible object (" +
                                            hresultText(foundResult) + L", standard " +
                                            hresultText(madeResult) + L")"))
            continue;
        BSTR name = nullptr;
        object->get_accName(self, &name);
        const std::wstring read = name ? std::wstring(name, SysStringLen(name)) : L"(none)";
        SysFreeString(name);
        expectEqual(read, expected.accessibleName, what + L": named " + quoted(read));
        // Otherwise the control's object is the standard one.
        const LONG role = roleOf(object.get());
        expectEqual(role, roleOf(standard.get()),
                    what + L": the standard object's role, not " + std::to_wstring(role));
        HWND window = nullptr;
        WindowFromAccessibleObject(object.get(), &window);
        expect(window == control, what + L": the object's window");
    }
}

void testTabOrder(const Program &program)
{
    section(L"tab order, both ways round");
    program.focusOn(L"Text1");
    std::vector<std::wstring> forward(tabOrder.begin() + 1, tabOrder.end());
    forward.push_back(tabOrder.front());
    const std::vector<std::wstring> backward(tabOrder.rbegin(), tabOrder.rend());
    for (const auto &[shift, expected] : {std::pair{false, forward}, std::pair{true, backward}}) {
        std::vector<std::wstring> visited;
        for (std::size_t step = 0; step < tabOrder.size(); ++step) {
            const std::wstring before = program.focused();
            if (shift)
                chord({VK_SHIFT, VK_TAB});
            else
                chord({VK_TAB});
            visited.push_back(waitFor(
                [&] {
                    const std::wstring now = program.focused();
                    return now != before ? now : std::wstring();
                },
                L"Tab to move the focus on from " + before));
        }
        std::wstring seen;
        for (const std::wstring &name : visited)
            seen += L" " + name;
        expect(visited == expected,
               (shift ? L"Shift+Tab" : L"Tab") + std::wstring(L" visits") + seen);
    }
}

void testChecks(const Program &program)
{
    section(L"the checks in turn: boxes one after another, then the verdict");
    // The boxes and the verdict of each come from the table of checks.
    const struct {
        std::string_view name;
        bool byKeyboard;
    } cases[] = {
        {"oxygen within the norm", false},
        {"oxygen above the bound", false},
        {"oxygen empty: missing, then error", false},
        {"oxygen above the bound after a zero: bound and rule 3, no verdict", false},
        {"oxygen within the norm after two zeros: rules 2 and 3, then meets", false},
        {"oxygen three letters: rules 1 and 2, no verdict", false},
        {"oxygen a single letter passes", false},
        {"nitrates within the norm", true},
        {"nitrates a fraction above the norm, with a comma: rules 1 and 2", false},
        {"nitrates just above the bound: no verdict", false},
        {"pH within the norm after a zero: rule 1, then meets", true},
        {"pH just above the bound: no verdict", false},
        {"pH empty: missing, then error", true},
        {"pH below the norm", false},
    };
    for (const auto &[name, byKeyboard] : cases) {
        const Checked c = checked(name);
        const std::wstring what = std::wstring(c.row.input) + L" " + quoted(c.value) +
                                  (byKeyboard ? L" by keyboard" : L" by mouse");
        std::vector<std::wstring> results;
        for (const Row *row : rows)
            results.push_back(program.text(row->result));
        const std::wstring before = program.text(c.row.result);
        const int failuresBefore = failures;

        const std::wstring &verdict = c.verdict;
        const auto boxes = program.check(c.row, c.value, byKeyboard, verdict, [&](HWND) {
            expectEqual(program.text(c.row.result), before,
                        what + L": no verdict while a box is up");
        });
        std::vector<Box> expected;
        for (const std::wstring &message : c.messages)
            expected.push_back(errorBox(message));
        expect(boxes == expected, what + L": boxes " + describe(boxes));
        for (std::size_t i = 0; i < std::size(rows); ++i) {
            if (rows[i] == &c.row && verdict != unchanged)
                results[i] = verdict;
        }
        for (std::size_t i = 0; i < std::size(rows); ++i) {
            expectEqual(program.text(rows[i]->result), results[i],
                        what + L": " + rows[i]->result + L" holds " + quoted(results[i]));
        }
        expectEqual(program.text(c.row.input), c.value, what + L": the input stays as typed");
        if (failures != failuresBefore)
            break; // the cases after it would start from a state they do not expect
    }
}

void testErrorBoxIcon(const Program &program)
{
    section(L"the error box: the stop icon, modal to the window");
    std::vector<double> colour;
    const auto red = [](const std::vector<double> &c) {
        return c.size() == 3 && c[0] - std::max(c[1], c[2]) > 0.2;
    };
    const Checked aboveTheBound = checked("nitrates just above the bound: no verdict");
    program.check(
        aboveTheBound.row, aboveTheBound.value, false, aboveTheBound.verdict, [&](HWND box) {
            for (HWND child = GetWindow(box, GW_CHILD); child;
                 child = GetWindow(child, GW_HWNDNEXT)) {
                if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) != SS_ICON ||
                    classOf(child) != L"Static")
                    continue;
                RECT icon{};
                GetWindowRect(child, &icon);
                // Read until the box has been drawn; a wrong icon stays wrong.
                const DWORD start = GetTickCount();
                do {
                    colour = meanColour(icon);
                } while (!red(colour) && GetTickCount() - start < 5000 && (Sleep(100), true));
            }
        });
    expect(red(colour), L"the box's icon is red, the stop icon");
}

void testEnterAndEscape(const Program &program)
{
    section(L"Enter and Esc run no check and close nothing, in a field or on a button");
    // Pressed in the oxygen field, or on its button, where the dialog manager would take Enter
    // for a click.
    const struct {
        const wchar_t *name;
        WORD key;
        bool extended;
        bool onButton;
    } keys[] = {{L"Enter", VK_RETURN, false, false},
                {L"Enter on the keypad", VK_RETURN, true, false},
                {L"Esc", VK_ESCAPE, false, false},
                {L"Esc on Command1", VK_ESCAPE, false, true},
                {L"Enter on Command1", VK_RETURN, false, true}};
    for (const auto &k : keys) {
        const std::wstring name = k.name;
        program.enterValue(oxygen, L"60");
        const auto boxes = program.act([&] {
            if (k.onButton) {
                for (int step = 0; step < 3; ++step)
                    chord({VK_TAB});
                waitFor([&] { return program.focused() == L"Command1"; }, L"the focus on Command1");
            }
            chord({k.key}, k.extended);
        });
        expect(boxes.empty(), name + L": no box");
        for (const Row *row : rows) {
            expectEqual(program.text(row->result), std::wstring(),
                        name + L": " + row->result + L" stays empty");
        }
        expectEqual(program.text(L"Text1"), std::wstring(L"60"), name + L": the text stays");
        expect(IsWindowVisible(program.window) &&
                   WaitForSingleObject(program.process.hProcess, 0) == WAIT_TIMEOUT,
               name + L": the window stays open");
    }
}

void testEditing(const Program &program)
{
    section(L"limits typed and pasted; the result fields refuse edits but copy");
    for (const Row *row : rows) {
        const std::wstring typed = L"12345";
        program.focusOn(row->input);
        chord({VK_CONTROL, 'A'});
        chord({VK_BACK});
        program.act([&] { type(typed); });
        expectEqual(program.text(row->input), typed.substr(0, row->limit),
                    std::wstring(row->input) + L": typing stops at the limit");
    }

    // A long verdict to copy: pH below the norm does not meet it, and shows no box.
    const Checked belowTheNorm = checked("pH below the norm");
    const std::wstring fails = belowTheNorm.verdict;
    expect(belowTheNorm.messages.empty() && fails != unchanged,
           L"pH below the norm gives a verdict, no box");
    program.check(ph, belowTheNorm.value, false, fails);
    program.focusOn(ph.result);
    program.act([] {
        chord({VK_CONTROL, 'A'});
        chord({VK_CONTROL, 'C'});
    });
    expectEqual(clipboardText(), fails, L"the verdict copied from Text6");

    for (const Row *row : rows) {
        program.focusOn(row->input);
        program.act([] {
            chord({VK_CONTROL, 'A'});
            chord({VK_CONTROL, 'V'});
        });
        expectEqual(program.text(row->input), fails.substr(0, row->limit),
                    std::wstring(row->input) + L": a paste is cut to the limit");
    }

    const struct {
        const wchar_t *name;
        std::function<void()> edit;
    } edits[] = {
        {L"typing",
         [] {
             chord({VK_END});
             type(L"7");
         }},
        {L"pasting",
         [] {
             chord({VK_CONTROL, 'V'});
         }},
        {L"erasing",
         [] {
             chord({VK_END});
             chord({VK_BACK});
             chord({VK_HOME});
             chord({VK_DELETE}, true);
         }},
        {L"cutting",
         [] {
             chord({VK_CONTROL, 'A'});
             chord({VK_CONTROL, 'X'});
         }},
    };
    for (const auto &e : edits) {
        program.focusOn(ph.result);
        program.act(e.edit);
        expectEqual(program.text(ph.result), fails, std::wstring(L"Text6 refuses ") + e.name);
    }
}

// The window with a verdict of each kind, the focus on the button pressed last.
void offerScreenshot(const Program &program)
{
    section(L"the window for its screenshot");
    for (const std::string_view name : {"oxygen within the norm", "nitrates just above the norm",
                                        "pH empty: missing, then error"}) {
        const Checked c = checked(name);
        program.check(c.row, c.value, false, c.verdict);
    }
    program.focusOn(oxygen.result);
    chord({VK_SHIFT, VK_TAB});
    waitFor([&] { return program.focused() == L"Command3"; }, L"the focus on Command3");
    SetCursorPos(0, 0);
    Sleep(300);
    RECT frame{};
    GetWindowRect(program.window, &frame);
    print(L"screenshot " + std::to_wstring(frame.left) + L" " + std::to_wstring(frame.top) + L" " +
          std::to_wstring(frame.right) + L" " + std::to_wstring(frame.bottom));
    char line[16];
    fgets(line, sizeof line, stdin);
}

void testClose(const std::wstring &path)
{
    section(L"closing ends the program");
    const struct {
        const wchar_t *name;
        void (*close)(HWND window);
    } ways[] = {
        {L"Alt+F4",
         [](HWND) {
             chord({VK_MENU, VK_F4});
         }},
        {L"the close button",
         [](HWND window) {
             // The close button, found from the right end of the caption.
             RECT frame{};
             GetWindowRect(window, &frame);
             RECT clientArea{};
             GetClientRect(window, &clientArea);
             POINT corner{0, 0};
             ClientToScreen(window, &corner);
             const int y = (frame.top + corner.y) / 2;
             for (int x = frame.right - 1; x > frame.left; --x) {
                 if (SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(x, y)) == HTCLOSE) {
                     clickAt({x - 3, y});
                     return;
                 }
             }
             expect(false, L"a close button on the caption");
         }},
    };
    for (const auto &way : ways) {
        Program program(path);
        if (!expect(program.ready(), L"the program starts"))
            continue;
        waitFor([&] { return GetForegroundWindow() == program.window; },
                L"the window in the foreground");
        way.close(program.window);
        const bool ended =
            WaitForSingleObject(program.process.hProcess, timeoutMs) == WAIT_OBJECT_0;
        DWORD code = 1;
        GetExitCodeProcess(program.process.hProcess, &code);
        expect(ended && code == 0, way.name + std::wstring(L" ends the program with exit code 0"));
    }
}

// The window at other densities

int scaledTo(int dpi, int pixels)
{
    return MulDiv(pixels, dpi, 96);
}

void testLayoutAt(const Program &program, int dpi)
{
    section((L"the window laid out at " + std::to_wstring(dpi) + L" dpi").c_str());
    RECT clientArea{};
    GetClientRect(program.window, &clientArea);
    expectEqual(describe(clientArea),
                describe({0, 0, scaledTo(dpi, clientSize.cx), scaledTo(dpi, clientSize.cy)}),
                L"the client area, scaled");
    for (const Expected &expected : controls) {
        const RECT &r = expected.rectangle;
        expectEqual(describe(clientRect(program.control(expected.name), program.window)),
                    describe({scaledTo(dpi, r.left), scaledTo(dpi, r.top), scaledTo(dpi, r.right),
                              scaledTo(dpi, r.bottom)}),
                    expected.name + std::wstring(L" place and size, scaled"));
    }
}

void setText(HWND window, const std::wstring &text)
{
    SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

// Every verdict in every result field, from the left edge of the field's text area
// (EM_GETRECT) to no further than its right edge, as the field itself lays the text out. Its
// font belongs to the program, out of the driver's reach, so the field tells where the first
// letter starts and where a blank after the last one would.
void testVerdictsFit(const Program &program)
{
    section(L"every verdict fits its result field's text area");
    for (const Row *row : rows) {
        const HWND field = program.control(row->result);
        for (const std::u16string_view text : expected::text::verdicts) {
            const std::wstring verdict = wide(text);
            const std::wstring what = row->result + std::wstring(L" ") + quoted(verdict);
            setText(field, verdict + L" ");
            RECT area{};
            SendMessageW(field, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&area));
            const LRESULT first = SendMessageW(field, EM_POSFROMCHAR, 0, 0);
            const LRESULT end = SendMessageW(field, EM_POSFROMCHAR, verdict.size(), 0);
            if (!expect(first != -1 && end != -1, what + L": the field tells its letters' places"))
                continue;
            const int left = short(LOWORD(first)), right = short(LOWORD(end));
            expectEqual(left, int(area.left), what + L" starts at the text area's left edge");
            expect(right <= area.right, what + L" ends within the text area: at " +
                                            std::to_wstring(right) + L", its right edge at " +
                                            std::to_wstring(area.right));
        }
        setText(field, L"");
    }
}

// Windows sends WM_DPICHANGED with a pointer to the frame it suggests for the new density,
// which no process can hand another; the driver writes the frame into the program's memory.
void testDensityChange(const Program &program, int dpi)
{
    section((L"WM_DPICHANGED to " + std::to_wstring(dpi) + L" dpi").c_str());
    RECT frame{}, clientArea{};
    GetWindowRect(program.window, &frame);
    GetClientRect(program.window, &clientArea);
    // The client area at the new density in the same borders and caption, which Wine does not
    // scale.
    const RECT suggested{frame.left, frame.top,
                         frame.right + scaledTo(dpi, clientSize.cx) - clientArea.right,
                         frame.bottom + scaledTo(dpi, clientSize.cy) - clientArea.bottom};
    const HANDLE process = program.process.hProcess;
    void *const remote = VirtualAllocEx(process, nullptr, sizeof suggested,
                                        MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (!expect(remote &&
                    WriteProcessMemory(process, remote, &suggested, sizeof suggested, nullptr),
                L"the suggested frame written into the program's memory"))
        return;
    SendMessageW(program.window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                 reinterpret_cast<LPARAM>(remote));
    VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    RECT moved{};
    GetWindowRect(program.window, &moved);
    expectEqual(describe(moved), describe(suggested), L"the window takes the suggested frame");
}

void testAtDensity(const std::wstring &path, int dpi, int changedTo)
{
    const HDC screen = GetDC(nullptr);
    expectEqual(GetDeviceCaps(screen, LOGPIXELSY), dpi,
                L"the screen is at " + std::to_wstring(dpi) + L" dpi");
    ReleaseDC(nullptr, screen);
    const Program program(path);
    if (!expect(program.ready(), L"the program shows its window with 16 controls"))
        return;
    testLayoutAt(program, dpi);
    testVerdictsFit(program);
    if (changedTo) {
        testDensityChange(program, changedTo);
        testLayoutAt(program, changedTo);
        testVerdictsFit(program);
    }
    offerScreenshot(program);
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    const ComApartment com;
    const LiveRegionHook liveRegions;
    // Aware of the density itself, the driver sees the program's windows in the screen's
    // pixels; Windows and Wine would scale them back to 96 dpi for a program that is not.
    SetProcessDPIAware();
    std::vector<std::wstring> arguments(argv + 1, argv + argc);
    int dpi = 0, changedTo = 0;
    for (const auto &[option, value] : {std::pair{L"--dpi", &dpi}, {L"--changed-to", &changedTo}}) {
        if (arguments.size() > 2 && arguments[0] == option) {
            *value = _wtoi(arguments[1].c_str());
            arguments.erase(arguments.begin(), arguments.begin() + 2);
        }
    }
    if (arguments.size() != 1 || (changedTo && !dpi)) {
        print(L"usage: driver.exe [--dpi DPI [--changed-to DPI]] PATH\\vorelan.exe", stderr);
        return 2;
    }
    const std::wstring path = arguments[0];
    if (dpi) {
        testAtDensity(path, dpi, changedTo);
        print(failures ? L"FAILED: " + std::to_wstring(failures) : std::wstring(L"PASSED"));
        return failures ? 1 : 0;
    }
    {
        const Program program(path);
        if (!expect(program.ready(), L"the program shows its window with 16 controls"))
            return 1;
        testWindow(program);
        testControls(program);
        testAccessibleNames(program);
        testTabOrder(program);
        testChecks(program);
        testErrorBoxIcon(program);
        testEditing(program);
    }
    {
        const Program program(path);
        if (!expect(program.ready(), L"the program starts again"))
            return 1;
        testEnterAndEscape(program);
        offerScreenshot(program);
    }
    testClose(path);
    print(failures ? L"FAILED: " + std::to_wstring(failures) : std::wstring(L"PASSED"));
    return failures ? 1 : 0;
}
