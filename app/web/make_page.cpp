// Writes, at build time, what the page takes from the window's description, so that it stays
// the one source of every place, caption, limit and name. Compiled by emscripten for node and
// run by the build:
//
//     make_page page <index.html.in> <index.html>
//         the page: the template with the whole window as HTML, so that the browser draws the
//         window, and asks for the photograph, while it reads the page, before any script has
//         run; vorelan.js then only wires the events. The template holds @TITLE@,
//         @DIALOG_FACES@ and @WINDOW@, each once.
//     make_page stylesheet <vorelan.css.in> <vorelan.css>
//         the stylesheet: the template with @NARROW_SCREEN@, the media query of the screens on
//         which the page lays the controls out for a finger instead of as the window: a touch
//         screen, or one narrower than the window.
//     make_page unshown <density> <rectangles.txt>
//         the parts of the photograph at that density that the window never shows, as
//         jpegtran's WxH+X+Y, one a line, for the build to grey them out (keep_shown.cmake).

#include "check.h"
#include "form1_description.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace {

// The photograph at one and at two device pixels per CSS pixel, and the error box's icon, all
// in the page's own folder.
constexpr std::string_view photograph = "background.jpg";
constexpr std::string_view photographSources = "background.jpg 1x, background@2x.jpg 2x";
constexpr std::string_view errorIcon = "error.svg";
// The button that closes an error box, as the desktop's boxes label it.
constexpr std::string_view okCaption = "OK";

std::string utf8(std::u16string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size())
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Text as HTML writes it, in an element or in a quoted attribute; blanks are kept as they are.
std::string escaped(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string escaped(std::u16string_view text)
{
    return escaped(utf8(text));
}

std::string attribute(std::string_view name, std::string_view value)
{
    return " " + std::string(name) + "=\"" + escaped(value) + "\"";
}

// The place as the element's own custom properties, in pixels at 96 dpi without their unit:
// the window's layout puts the element there, and the finger's scales the photograph by them
// (vorelan.css).
std::string placeStyle(const form1::Rectangle &place)
{
    return "--left: " + std::to_string(place.left) + "; --top: " + std::to_string(place.top) +
           "; --width: " + std::to_string(place.width) +
           "; --height: " + std::to_string(place.height) + ";";
}

// Where a frame comes on a narrow screen, where the rows stand one under another: after the
// title, each row's input frame and then its result frame, so that the verdict shows right
// under the button that gives it. 0 for every other control.
int readingPosition(const form1::Control &control)
{
    int position = 0;
    for (const form1::ParameterRow &row : form1::parameterRows) {
        for (const std::string_view field : {row.input, row.result}) {
            ++position;
            if (form1::control(field).container == control.name)
                return position;
        }
    }
    return 0;
}

// The stylesheet's dialog font, --dialog-faces: the description's faces, then where a browser
// has none of them, Debian's own sans-serif face and the browser's.
std::string dialogFaces()
{
    std::string faces;
    for (const std::u16string_view face : form1::dialogFaces)
        faces += "\"" + utf8(face) + "\", ";
    return "--dialog-faces: " + faces + "\"DejaVu Sans\", sans-serif;";
}

// The title's own face, size, weight and colour; the other controls take the page's dialog
// font from the stylesheet, which the title's face falls back to.
std::string titleStyle()
{
    const form1::Colour &colour = form1::titleColour;
    return " font-family: \"" + utf8(form1::titleFace) + "\", var(--dialog-faces); font-size: " +
           std::to_string(form1::titlePoints) + "pt; font-weight: bold; color: rgb(" +
           std::to_string(colour.red) + ", " + std::to_string(colour.green) + ", " +
           std::to_string(colour.blue) + ");";
}

// Where a control stands in the focus order, from 1; 0 for one that never takes the focus.
int focusPosition(const form1::Control &control)
{
    const auto &order = form1::focusOrder;
    const auto found = std::find(order.begin(), order.end(), &control);
    return found == order.end() ? 0 : int(found - order.begin()) + 1;
}

// The attributes that every kind shares, after its own: the focus position, the accessible
// name and the place.
std::string commonAttributes(const form1::Control &control)
{
    std::string out;
    if (const int position = focusPosition(control); position > 0) {
        out += attribute("tabindex", std::to_string(position));
        // The browser gives the first the focus as it draws the window, before any script.
        if (position == 1)
            out += attribute("autofocus", "");
    }
    if (!control.accessibleName.empty())
        out += attribute("aria-label", utf8(control.accessibleName));
    std::string style = placeStyle(control.place);
    if (const int position = readingPosition(control); position > 0)
        style += " order: " + std::to_string(position) + ";";
    if (control.name == form1::titleName)
        style += titleStyle();
    return out + attribute("style", style);
}

std::string children(std::string_view container);

// One control of the description as the HTML element of its kind, with what it holds.
std::string element(const form1::Control &control)
{
    const std::string name(control.name);
    const std::string id = attribute("id", name);
    switch (control.kind) {
    case form1::Kind::Label:
        return "<div" + id + attribute("class", "label") + commonAttributes(control) + ">" +
               escaped(control.caption) + "</div>";
    case form1::Kind::Frame:
        // Named by its caption, blanks and all, as a screen reader reads a group frame.
        return "<div" + id + attribute("class", "frame") + attribute("role", "group") +
               attribute("aria-labelledby", name + "Caption") + commonAttributes(control) + ">" +
               "<span" + attribute("id", name + "Caption") + attribute("class", "caption") + ">" +
               escaped(control.caption) + "</span>" + children(control.name) + "</div>";
    case form1::Kind::Button:
        return "<button" + id + attribute("type", "button") + commonAttributes(control) + ">" +
               escaped(control.caption) + "</button>";
    case form1::Kind::Field: {
        std::string out = "<input" + id + attribute("type", "text") + attribute("class", "field");
        if (control.characterLimit > 0)
            out += attribute("maxlength", std::to_string(control.characterLimit));
        // Read-only fields keep the focus, the selection and copying.
        if (control.readOnly)
            out += attribute("readonly", "");
        else
            out += attribute("inputmode", "decimal"); // a phone's keypad with digits
        return out + attribute("autocomplete", "off") + attribute("spellcheck", "false") +
               commonAttributes(control) + ">";
    }
    case form1::Kind::Picture:
        return "<img" + id + attribute("class", "picture") + attribute("src", photograph) +
               attribute("srcset", photographSources) + attribute("alt", "") +
               attribute("draggable", "false") + commonAttributes(control) + ">";
    }
    return {};
}

// The controls that stand in a container, in their stacking order; the picture is made first.
std::string children(std::string_view container)
{
    std::string out;
    for (const form1::Control &control : form1::controls) {
        if (control.container == container && control.kind != form1::Kind::Picture)
            out += element(control);
    }
    return out;
}

// The window: the picture first, so that it lies under the rest, then every other control in
// its stacking order, in the window or in its frame; the error box, a modal dialog with its
// title, the icon, the message and OK (which submits the dialog's form and so closes it); the
// live region where each verdict is told to screen readers, visually hidden. The window is
// busy until the program has wired its buttons (form1.cpp), which it does once it is drawn.
std::string window()
{
    const form1::Size &size = form1::clientSize;
    return "<div" + attribute("id", form1::windowName) + attribute("aria-busy", "true") +
           attribute("style", "--client-width: " + std::to_string(size.width) +
                                  "; --client-height: " + std::to_string(size.height) + ";") +
           ">" + element(form1::picture()) + children(form1::windowName) + "</div>\n" +
           "<dialog id=\"errorBox\" role=\"alertdialog\" aria-labelledby=\"errorBoxTitle\""
           " aria-describedby=\"errorBoxMessage\"><div id=\"errorBoxTitle\" class=\"titlebar\">" +
           escaped(checks::errorBoxTitle) +
           "</div><form method=\"dialog\"><img class=\"icon\"" + attribute("src", errorIcon) +
           " alt=\"\"><p id=\"errorBoxMessage\"></p><button id=\"errorBoxOk\">" +
           escaped(okCaption) + "</button></form></dialog>\n" +
           "<div id=\"announcement\" aria-live=\"polite\" class=\"announcement\"></div>";
}

// The screens for a finger: a touch screen (its main pointer is coarse), or one on which the
// window does not fit the width.
std::string narrowScreen()
{
    return "(pointer: coarse), (width < " + std::to_string(form1::clientSize.width) + "px)";
}

// Puts text where the template says, once; false if the mark is not there exactly once.
bool fill(std::string &page, std::string_view mark, const std::string &text)
{
    const std::size_t at = page.find(mark);
    if (at == std::string::npos || page.find(mark, at + 1) != std::string::npos)
        return false;
    page.replace(at, mark.size(), text);
    return true;
}

// A JPEG file codes its pixels in blocks of up to 16 × 16 (the photographs' colour is halved
// both ways), which jpegtran greys out whole. The decoder smooths the colour across a block's
// edge from the block beside it, so a block more is kept around the section shown.
constexpr int block = 16;

int roundedDown(int length)
{
    return length / block * block;
}

int roundedUp(int length)
{
    return (length + block - 1) / block * block;
}

// The picture's parts outside the client area and a block around it: above, below, to the
// left and to the right of it, each as WxH+X+Y in the picture's pixels at that density; the
// empty ones are left out.
std::string unshownParts(int density)
{
    const form1::Rectangle &place = form1::picture().place;
    const int width = place.width * density;
    const int height = place.height * density;
    const int left = std::max(0, roundedDown(-place.left * density) - block);
    const int top = std::max(0, roundedDown(-place.top * density) - block);
    const int right =
        std::min(width, roundedUp((form1::clientSize.width - place.left) * density) + block);
    const int bottom =
        std::min(height, roundedUp((form1::clientSize.height - place.top) * density) + block);
    const form1::Rectangle parts[] = {{0, 0, width, top},
                                      {0, bottom, width, height - bottom},
                                      {0, top, left, bottom - top},
                                      {right, top, width - right, bottom - top}};
    std::string out;
    for (const form1::Rectangle &part : parts) {
        if (part.width > 0 && part.height > 0)
            out += std::to_string(part.width) + "x" + std::to_string(part.height) + "+" +
                   std::to_string(part.left) + "+" + std::to_string(part.top) + "\n";
    }
    return out;
}

bool read(const char *path, std::string &text)
{
    std::ifstream in(path, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in)
        std::fprintf(stderr, "make_page: cannot read %s\n", path);
    return bool(in);
}

bool write(const char *path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    out.close();
    if (!out)
        std::fprintf(stderr, "make_page: cannot write %s\n", path);
    return bool(out);
}

int usage()
{
    std::fprintf(stderr, "usage: make_page page <index.html.in> <index.html>\n"
                         "       make_page stylesheet <vorelan.css.in> <vorelan.css>\n"
                         "       make_page unshown <density> <rectangles.txt>\n");
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 4)
        return usage();
    const std::string_view mode = argv[1];
    if (mode == "unshown") {
        const int density = std::atoi(argv[2]);
        if (density < 1)
            return usage();
        return write(argv[3], unshownParts(density)) ? 0 : 1;
    }
    if (mode != "page" && mode != "stylesheet")
        return usage();
    std::string page;
    if (!read(argv[2], page))
        return 1;
    if (mode == "stylesheet") {
        if (!fill(page, "@NARROW_SCREEN@", narrowScreen())) {
            std::fprintf(stderr, "make_page: %s needs @NARROW_SCREEN@ once\n", argv[2]);
            return 1;
        }
        return write(argv[3], page) ? 0 : 1;
    }
    if (!fill(page, "@TITLE@", escaped(form1::title)) ||
        !fill(page, "@DIALOG_FACES@", escaped(dialogFaces())) ||
        !fill(page, "@WINDOW@", window())) {
        std::fprintf(stderr, "make_page: %s needs @TITLE@, @DIALOG_FACES@ and @WINDOW@ once each\n",
                     argv[2]);
        return 1;
    }
    return write(argv[3], page) ? 0 : 1;
}
