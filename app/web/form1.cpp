#include "form1.h"

#include "check.h"
#include "form1_description.h"
#include "press.h"

#include <emscripten/emscripten.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The page's side, in JavaScript. The window is in the page already (make_page.cpp writes it);
// these find its elements by id, which is ASCII, passed as its bytes and their count; texts are
// UTF-16, passed the same way. The event being handled is kept in Module.vorelanEvent while
// the C++ answers it.

EM_JS(void, listenForPress, (const char *id, int idLength, int row), {
    document.getElementById(String.fromCharCode.apply(null, HEAPU8.subarray(id, id + idLength)))
        .addEventListener("click", () => _vorelanPress(row));
});

EM_JS(void, listenForKeys, (const char *id, int idLength), {
    document.getElementById(String.fromCharCode.apply(null, HEAPU8.subarray(id, id + idLength)))
        .addEventListener("keydown", event => {
            Module.vorelanEvent = event;
            _vorelanKeyDown(event.key === "Enter" ? 1 : event.key === "Tab" ? 2 : 0,
                            event.shiftKey);
            Module.vorelanEvent = null;
        });
});

EM_JS(void, listenToBox, (const char *id, int idLength), {
    const box =
        document.getElementById(String.fromCharCode.apply(null, HEAPU8.subarray(id, id + idLength)));
    box.addEventListener("close", () => _vorelanBoxClosed());
    box.addEventListener("mousedown", event => {
        Module.vorelanEvent = event;
        _vorelanBoxMouseDown();
        Module.vorelanEvent = null;
    });
});

EM_JS(int, eventTargetIs, (const char *id, int idLength), {
    return Module.vorelanEvent.target.id ===
           String.fromCharCode.apply(null, HEAPU8.subarray(id, id + idLength));
});

EM_JS(void, preventDefault, (), { Module.vorelanEvent.preventDefault(); });

EM_JS(void, focusElement, (const char *id, int idLength), {
    document.getElementById(String.fromCharCode.apply(null, HEAPU8.subarray(id, id + idLength)))
        .focus();
});

EM_JS(void, markReady, (const char *id, int idLength), {
    document.getElementById(String.fromCharCode.apply(null, HEAPU8.subarray(id, id + idLength)))
        .removeAttribute("aria-busy");
});

EM_JS(int, valueLength, (const char *id, int idLength), {
    return document
        .getElementById(String.fromCharCode.apply(null, HEAPU8.subarray(id, id + idLength)))
        .value.length;
});

EM_JS(void, copyValue, (const char *id, int idLength, char16_t *into), {
    const value =
        document.getElementById(String.fromCharCode.apply(null, HEAPU8.subarray(id, id + idLength)))
            .value;
    for (let i = 0; i < value.length; ++i)
        HEAPU16[(into >> 1) + i] = value.charCodeAt(i);
});

// The verdict in the result field, shown from its first letter, even where the field is
// narrower than it; on a small screen scrolled to, should the field be out of sight.
EM_JS(void, writeValue, (const char *id, int idLength, const char16_t *text, int textLength), {
    const field =
        document.getElementById(String.fromCharCode.apply(null, HEAPU8.subarray(id, id + idLength)));
    field.value = String.fromCharCode.apply(null, HEAPU16.subarray(text >> 1, (text >> 1) + textLength));
    field.scrollLeft = 0;
    field.scrollIntoView({block: "nearest", inline: "nearest"});
});

// A new node each time, so that the same verdict twice is announced twice.
EM_JS(void, announceIn, (const char *id, int idLength, const char16_t *text, int textLength), {
    const line = document.createElement("span");
    line.textContent =
        String.fromCharCode.apply(null, HEAPU16.subarray(text >> 1, (text >> 1) + textLength));
    document.getElementById(String.fromCharCode.apply(null, HEAPU8.subarray(id, id + idLength)))
        .replaceChildren(line);
});

// The box with its message, modal, centred over the part of the window in sight wherever the
// page has scrolled it to, and inside the screen, with the focus on OK.
EM_JS(void, showModalBox, (const char16_t *text, int textLength), {
    const element = name => document.getElementById(name);
    element("errorBoxMessage").textContent =
        String.fromCharCode.apply(null, HEAPU16.subarray(text >> 1, (text >> 1) + textLength));
    const box = element("errorBox");
    box.showModal();
    const form = element("Form1").getBoundingClientRect();
    const size = box.getBoundingClientRect();
    const centred = (from, to, length, screen) => {
        const shown = [Math.max(from, 0), Math.min(to, screen)];
        const start = (shown[0] + shown[1] - length) / 2;
        return Math.trunc(Math.max(0, Math.min(start, screen - length))) + "px";
    };
    const screen = document.documentElement;
    box.style.left = centred(form.left, form.right, size.width, screen.clientWidth);
    box.style.top = centred(form.top, form.bottom, size.height, screen.clientHeight);
    element("errorBoxOk").focus();
});

// The presses of the window's buttons made before the program was there, which the page kept
// for it (index.html.in): how many, the page keeping no more from then on.
EM_JS(int, takeEarlyPresses, (), {
    const early = window.vorelanEarly;
    if (!early)
        return 0;
    early.stop();
    Module.vorelanEarlyPresses = early.presses;
    return early.presses.length;
});

// Whether the early press of that number was of the element of that id.
EM_JS(int, earlyPressWasOn, (int press, const char *id, int idLength), {
    return Module.vorelanEarlyPresses[press] ===
           String.fromCharCode.apply(null, HEAPU8.subarray(id, id + idLength));
});

namespace {

// The ids of the error box's parts that the C++ names; the page's tests find them by these too.
constexpr std::string_view boxId = "errorBox";
constexpr std::string_view boxOkId = "errorBoxOk";
// Where each verdict is told to screen readers, once.
constexpr std::string_view announcementId = "announcement";

// What a key is to the window, as listenForKeys tells it.
enum Key { OtherKey = 0, Enter = 1, Tab = 2 };

bool targetIs(std::string_view id)
{
    return eventTargetIs(id.data(), int(id.size()));
}

void focus(std::string_view id)
{
    focusElement(id.data(), int(id.size()));
}

// The page's side of a press. A box does not block: the press goes on when it is closed.
struct Presenter {
    // Where the press goes on once the error box is closed; empty while no box is shown.
    form1::WhenClosed whenBoxClosed;

    std::u16string text(std::string_view field) const
    {
        std::u16string value(std::size_t(valueLength(field.data(), int(field.size()))), u'\0');
        copyValue(field.data(), int(field.size()), value.data());
        return value;
    }
    void showBox(std::u16string_view message, form1::WhenClosed whenClosed)
    {
        whenBoxClosed = std::move(whenClosed);
        showModalBox(message.data(), int(message.size()));
    }
    void write(std::string_view field, std::u16string_view verdict) const
    {
        writeValue(field.data(), int(field.size()), verdict.data(), int(verdict.size()));
    }
    void announce(std::string_view, std::u16string_view verdict) const
    {
        announceIn(announcementId.data(), int(announcementId.size()), verdict.data(),
                   int(verdict.size()));
    }
};

// Lasts as long as the page, so that a press can go on from a box's close event.
Presenter page;

// The presses made before the program was there, still to be answered, oldest first.
std::vector<const form1::ParameterRow *> waitingPresses;

// Answers the waiting presses in turn, each once the boxes of the one before are closed.
void answerWaitingPresses()
{
    while (!waitingPresses.empty() && !page.whenBoxClosed) {
        const form1::ParameterRow &row = *waitingPresses.front();
        waitingPresses.erase(waitingPresses.begin());
        form1::press(row, page);
    }
}

} // namespace

// The page's listeners call these.
extern "C" {

EMSCRIPTEN_KEEPALIVE void vorelanPress(int row)
{
    if (row < 0 || std::size_t(row) >= std::size(form1::parameterRows) || page.whenBoxClosed)
        return;
    form1::press(form1::parameterRows[row], page);
}

// A click beside OK, on the box or the window behind it, leaves the focus on OK, as a
// desktop message box does, so that Enter still closes the box.
EMSCRIPTEN_KEEPALIVE void vorelanBoxMouseDown()
{
    if (!targetIs(boxOkId))
        preventDefault();
}

EMSCRIPTEN_KEEPALIVE void vorelanBoxClosed()
{
    // Taken out first, since going on may show the next box, which sets it again.
    const form1::WhenClosed goOn = std::exchange(page.whenBoxClosed, nullptr);
    if (goOn)
        goOn();
    answerWaitingPresses();
}

// Tab and Shift+Tab go round the window's controls and stay in it; Enter on a button runs
// nothing, as in the desktop window, which has no default button.
EMSCRIPTEN_KEEPALIVE void vorelanKeyDown(int key, bool backwards)
{
    if (key == Enter) {
        for (const form1::Control &control : form1::controls) {
            if (control.kind == form1::Kind::Button && targetIs(control.name)) {
                preventDefault();
                break;
            }
        }
        return;
    }
    if (key != Tab)
        return;
    const auto &order = form1::focusOrder;
    const form1::Control *from = backwards ? order.front() : order.back();
    const form1::Control *to = backwards ? order.back() : order.front();
    if (!targetIs(from->name))
        return;
    preventDefault();
    focus(to->name);
}

} // extern "C"

namespace web {

void wireForm1()
{
    for (std::size_t row = 0; row < std::size(form1::parameterRows); ++row) {
        const std::string_view button = form1::parameterRows[row].button;
        listenForPress(button.data(), int(button.size()), int(row));
    }
    listenForKeys(form1::windowName.data(), int(form1::windowName.size()));
    listenToBox(boxId.data(), int(boxId.size()));
    const int earlyPresses = takeEarlyPresses();
    for (int press = 0; press < earlyPresses; ++press) {
        for (const form1::ParameterRow &row : form1::parameterRows) {
            if (earlyPressWasOn(press, row.button.data(), int(row.button.size())))
                waitingPresses.push_back(&row);
        }
    }
    markReady(form1::windowName.data(), int(form1::windowName.size()));
    answerWaitingPresses();
}

} // namespace web
