#include "form1.h"

#include "check.h"
#include "form1_description.h"
#include "press.h"

#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

namespace {

using emscripten::val;

// The photograph at one and at two device pixels per CSS pixel, and the error box's icon, all
// in the page's own folder.
constexpr const char *photograph = "background.jpg";
constexpr const char *photographSources = "background.jpg 1x, background@2x.jpg 2x";
constexpr const char *errorIcon = "error.svg";
// The button that closes an error box, as the desktop's boxes label it.
constexpr const char16_t *okCaption = u"OK";

// The ids of the error box's parts, which the page's tests find it by.
constexpr const char *boxId = "errorBox";
constexpr const char *boxTitleId = "errorBoxTitle";
constexpr const char *boxMessageId = "errorBoxMessage";
constexpr const char *boxOkId = "errorBoxOk";
// Where each verdict is told to screen readers, once.
constexpr const char *announcementId = "announcement";

val document()
{
    return val::global("document");
}

val element(std::string_view id)
{
    return document().call<val>("getElementById", std::string(id));
}

val create(const char *tag, const std::string &id = {})
{
    val made = document().call<val>("createElement", std::string(tag));
    if (!id.empty())
        made.set("id", id);
    return made;
}

void setText(val &target, std::u16string_view text)
{
    target.set("textContent", std::u16string(text));
}

void setAttribute(val &target, const char *name, const std::string &value)
{
    target.call<void>("setAttribute", std::string(name), value);
}

std::string pixels(int length)
{
    return std::to_string(length) + "px";
}

// The page's listeners are C++ functions that embind makes callable from JavaScript.
val listener(const char *name)
{
    return val::module_property(name);
}

void listen(val &target, const char *event, const char *name)
{
    target.call<void>("addEventListener", std::string(event), listener(name));
}

// One control of the description as the HTML element of its kind, placed in its container.
val makeControl(const form1::Control &description, int focusPosition)
{
    const std::string name(description.name);
    val made = val::null();
    switch (description.kind) {
    case form1::Kind::Label:
        made = create("div", name);
        made.set("className", std::string("label"));
        setText(made, description.caption);
        break;
    case form1::Kind::Frame: {
        made = create("div", name);
        made.set("className", std::string("frame"));
        setAttribute(made, "role", "group");
        // Named by its caption, blanks and all, as a screen reader reads a group frame.
        val caption = create("span", name + "Caption");
        caption.set("className", std::string("caption"));
        setText(caption, description.caption);
        made.call<void>("appendChild", caption);
        setAttribute(made, "aria-labelledby", name + "Caption");
        break;
    }
    case form1::Kind::Button:
        made = create("button", name);
        made.set("type", std::string("button"));
        setText(made, description.caption);
        listen(made, "click", "vorelanPress");
        break;
    case form1::Kind::Field:
        made = create("input", name);
        made.set("type", std::string("text"));
        made.set("className", std::string("field"));
        if (description.characterLimit > 0)
            made.set("maxLength", description.characterLimit);
        // Read-only fields keep the focus, the selection and copying.
        made.set("readOnly", description.readOnly);
        if (!description.readOnly)
            setAttribute(made, "inputmode", "decimal"); // a phone's keypad with digits
        setAttribute(made, "autocomplete", "off");
        setAttribute(made, "spellcheck", "false");
        break;
    case form1::Kind::Picture:
        made = create("img", name);
        made.set("className", std::string("picture"));
        made.set("src", std::string(photograph));
        made.set("srcset", std::string(photographSources));
        made.set("alt", std::string());
        made.set("draggable", false);
        break;
    }
    if (focusPosition > 0)
        made.set("tabIndex", focusPosition);
    if (!description.accessibleName.empty())
        made.call<void>("setAttribute", std::string("aria-label"),
                        std::u16string(description.accessibleName));
    val style = made["style"];
    const form1::Rectangle &place = description.place;
    style.set("left", pixels(place.left));
    style.set("top", pixels(place.top));
    style.set("width", pixels(place.width));
    style.set("height", pixels(place.height));
    return made;
}

// The stylesheet's dialog font, --dialog-faces: the description's faces, then where a browser
// has none of them, Debian's own sans-serif face and the browser's.
void setDialogFaces()
{
    std::u16string faces;
    for (const std::u16string_view face : form1::dialogFaces) {
        faces += u'"';
        faces += face;
        faces += u"\", ";
    }
    faces += u"\"DejaVu Sans\", sans-serif";
    document()["documentElement"]["style"].call<void>("setProperty", std::string("--dialog-faces"),
                                                      faces);
}

// The title's own face, size, weight and colour; the other controls take the page's dialog
// font from the stylesheet, which the title's face falls back to.
void styleTitle(val title)
{
    val style = title["style"];
    std::u16string faces = u"\"";
    faces += form1::titleFace;
    faces += u"\", var(--dialog-faces)";
    style.set("fontFamily", faces);
    style.set("fontSize", std::to_string(form1::titlePoints) + "pt");
    style.set("fontWeight", std::string("bold"));
    const form1::Colour &colour = form1::titleColour;
    style.set("color", "rgb(" + std::to_string(colour.red) + ", " + std::to_string(colour.green) +
                           ", " + std::to_string(colour.blue) + ")");
}

// The window: the picture first, so that it lies under the rest, then every other control in
// its stacking order, in the window or in its frame.
void makeWindow(val body)
{
    val form = create("div", std::string(form1::windowName));
    val style = form["style"];
    style.set("width", pixels(form1::clientSize.width));
    style.set("height", pixels(form1::clientSize.height));
    listen(form, "keydown", "vorelanKeyDown");
    body.call<void>("appendChild", form);

    auto positionOf = [](const form1::Control &control) {
        const auto &order = form1::focusOrder;
        const auto found = std::find(order.begin(), order.end(), &control);
        return found == order.end() ? 0 : int(found - order.begin()) + 1;
    };
    form.call<void>("appendChild", makeControl(form1::picture(), 0));
    for (const form1::Control &description : form1::controls) {
        if (description.kind == form1::Kind::Picture)
            continue;
        val container =
            description.container == form1::windowName ? form : element(description.container);
        container.call<void>("appendChild", makeControl(description, positionOf(description)));
    }
    styleTitle(element(form1::titleName));
}

// The error box: a modal dialog with its title, the icon, the message and OK. OK submits the
// dialog's form, which closes it, as Enter and Space on OK and Esc do.
void makeErrorBox(val body)
{
    val box = create("dialog", boxId);
    setAttribute(box, "role", "alertdialog");
    setAttribute(box, "aria-labelledby", boxTitleId);
    setAttribute(box, "aria-describedby", boxMessageId);
    listen(box, "close", "vorelanBoxClosed");
    listen(box, "mousedown", "vorelanBoxMouseDown");

    val title = create("div", boxTitleId);
    title.set("className", std::string("titlebar"));
    setText(title, checks::errorBoxTitle);
    box.call<void>("appendChild", title);

    val form = create("form");
    form.set("method", std::string("dialog"));
    val icon = create("img");
    icon.set("className", std::string("icon"));
    icon.set("src", std::string(errorIcon));
    icon.set("alt", std::string());
    form.call<void>("appendChild", icon);
    form.call<void>("appendChild", create("p", boxMessageId));
    val ok = create("button", boxOkId);
    setText(ok, okCaption);
    form.call<void>("appendChild", ok);
    box.call<void>("appendChild", form);
    body.call<void>("appendChild", box);
}

// Visually hidden, yet in the accessibility tree, so that screen readers say what comes in.
void makeAnnouncement(val body)
{
    val region = create("div", announcementId);
    setAttribute(region, "aria-live", "polite");
    region.set("className", std::string("announcement"));
    body.call<void>("appendChild", region);
}

// A new node each time, so that the same verdict twice is announced twice.
void announceVerdict(std::u16string_view verdict)
{
    val region = element(announcementId);
    val line = create("span");
    setText(line, verdict);
    region.call<void>("replaceChildren", line);
}

// Centred over the window, wherever the page has scrolled it to.
void centreOverWindow(val box)
{
    val window = element(form1::windowName).call<val>("getBoundingClientRect");
    val size = box.call<val>("getBoundingClientRect");
    const double left = window["left"].as<double>() +
                        (window["width"].as<double>() - size["width"].as<double>()) / 2;
    const double top = window["top"].as<double>() +
                       (window["height"].as<double>() - size["height"].as<double>()) / 2;
    val style = box["style"];
    style.set("left", pixels(int(std::max(0.0, left))));
    style.set("top", pixels(int(std::max(0.0, top))));
}

// The page's side of a press. A box does not block: the press goes on when it is closed.
struct Presenter {
    // Where the press goes on once the error box is closed; empty while no box is shown.
    form1::WhenClosed whenBoxClosed;

    std::u16string text(std::string_view field) const
    {
        return element(field)["value"].as<std::u16string>();
    }
    void showBox(std::u16string_view message, form1::WhenClosed whenClosed)
    {
        whenBoxClosed = std::move(whenClosed);
        val shown = element(boxMessageId);
        setText(shown, message);
        val box = element(boxId);
        box.call<void>("showModal");
        centreOverWindow(box);
        element(boxOkId).call<void>("focus");
    }
    void write(std::string_view field, std::u16string_view verdict) const
    {
        val result = element(field);
        result.set("value", std::u16string(verdict));
        // From the verdict's first letter, even where the field is narrower than it.
        result.set("scrollLeft", 0);
    }
    void announce(std::string_view, std::u16string_view verdict) const { announceVerdict(verdict); }
};

// Lasts as long as the page, so that a press can go on from a box's close event.
Presenter page;

void press(val event)
{
    const std::string name = event["currentTarget"]["id"].as<std::string>();
    const form1::ParameterRow *row = form1::rowOfButton(name);
    if (!row || page.whenBoxClosed)
        return;
    form1::press(*row, page);
}

// A click beside OK, on the box or the window behind it, leaves the focus on OK, as a
// desktop message box does, so that Enter still closes the box.
void boxMouseDown(val event)
{
    if (event["target"]["id"].as<std::string>() != boxOkId)
        event.call<void>("preventDefault");
}

void boxClosed(val)
{
    // Taken out first, since going on may show the next box, which sets it again.
    const form1::WhenClosed goOn = std::exchange(page.whenBoxClosed, nullptr);
    if (goOn)
        goOn();
}

// Tab and Shift+Tab go round the window's controls and stay in it; Enter on a button runs
// nothing, as in the desktop window, which has no default button.
void keyDown(val event)
{
    const std::string key = event["key"].as<std::string>();
    const std::string target = event["target"]["id"].as<std::string>();
    if (key == "Enter") {
        if (form1::exists(target, form1::Kind::Button))
            event.call<void>("preventDefault");
        return;
    }
    if (key != "Tab")
        return;
    const auto &order = form1::focusOrder;
    const bool backwards = event["shiftKey"].as<bool>();
    const form1::Control *from = backwards ? order.front() : order.back();
    const form1::Control *to = backwards ? order.back() : order.front();
    if (target != from->name)
        return;
    event.call<void>("preventDefault");
    element(to->name).call<void>("focus");
}

} // namespace

EMSCRIPTEN_BINDINGS(form1)
{
    emscripten::function("vorelanPress", &press);
    emscripten::function("vorelanBoxClosed", &boxClosed);
    emscripten::function("vorelanBoxMouseDown", &boxMouseDown);
    emscripten::function("vorelanKeyDown", &keyDown);
}

namespace web {

void makeForm1()
{
    document().set("title", std::u16string(form1::title));
    setDialogFaces();
    val body = document()["body"];
    makeWindow(body);
    makeErrorBox(body);
    makeAnnouncement(body);
    element(form1::focusOrder.front()->name).call<void>("focus");
}

} // namespace web
