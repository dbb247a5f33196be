#pragma once

// Form1 as data: the window's title and size, every control with its place, caption, limit,
// tab position and accessible name, and what each button checks. The three front-ends build
// the window from this one table: the Qt one in app/qt/form1.cpp, the Win32 one in
// app/win32/form1.cpp, the page at build time in app/web/make_page.cpp (app/web/form1.cpp wires
// it). Moving a control, or changing a caption or a name, is done here.

#include "check.h"

#include <array>
#include <iterator>
#include <string_view>

// The window's title carries the project's version (major.minor), which CMake passes in.
#ifndef VORELAN_TITLE_VERSION
#error "VORELAN_TITLE_VERSION is set by the build (app/CMakeLists.txt)"
#endif

namespace form1 {

inline constexpr std::string_view windowName = "Form1";
inline constexpr std::u16string_view title = u"Ворелан " VORELAN_TITLE_VERSION;

// Lengths are pixels at 96 dots per inch; each front-end scales them to the screen.
struct Size {
    int width;
    int height;
};

struct Rectangle {
    int left;
    int top;
    int width;
    int height;
};

inline constexpr Size clientSize{467, 276};

enum class Kind {
    Label,   // a line of static text
    Frame,   // a group frame with its caption in the top edge
    Button,  // a push button
    Field,   // a single-line text box
    Picture, // draws the photograph at its natural size, under every other control
};

struct Control {
    std::string_view name;
    Kind kind;
    std::string_view container; // windowName or a frame's name
    Rectangle place;            // measured from the container's top left corner
    std::u16string_view caption = {};
    int characterLimit = 0; // 0: none
    bool readOnly = false;  // refuses typing, pasting and deleting, still focusable and copyable
    int tabIndex = -1;      // Tab moves through the controls that take the focus in this order
    std::u16string_view accessibleName = {}; // empty: the caption, as screen readers take it
};

// In the order the controls stack, each above the ones before it; the picture lies under
// them all.
inline constexpr Control controls[] = {
    {.name = "Label1",
     .kind = Kind::Label,
     .container = windowName,
     .place = {104, 16, 273, 25},
     .caption = u"Ворелан качества воды",
     .tabIndex = 0},
    {.name = "fr1",
     .kind = Kind::Frame,
     .container = windowName,
     .place = {16, 56, 257, 57},
     .caption = u"Введите содержание   кислорода (%) ",
     .tabIndex = 1},
    {.name = "Command1",
     .kind = Kind::Button,
     .container = "fr1",
     .place = {24, 24, 137, 25},
     .caption = u"Соответствие",
     .tabIndex = 7,
     .accessibleName = u"Соответствие: проверить кислород (%)"},
    {.name = "Text1",
     .kind = Kind::Field,
     .container = "fr1",
     .place = {168, 24, 73, 25},
     .characterLimit = 4,
     .tabIndex = 2,
     .accessibleName = u"Введите содержание кислорода (%)"},
    {.name = "Frame1",
     .kind = Kind::Frame,
     .container = windowName,
     .place = {16, 128, 257, 57},
     .caption = u"Введите содержание нитратов (ppm)",
     .tabIndex = 3},
    {.name = "Command2",
     .kind = Kind::Button,
     .container = "Frame1",
     .place = {16, 24, 137, 25},
     .caption = u"Соответствие",
     .tabIndex = 8,
     .accessibleName = u"Соответствие: проверить нитраты (ppm)"},
    {.name = "Text2",
     .kind = Kind::Field,
     .container = "Frame1",
     .place = {168, 24, 73, 25},
     .characterLimit = 4,
     .tabIndex = 4,
     .accessibleName = u"Введите содержание нитратов (ppm)"},
    {.name = "Frame2",
     .kind = Kind::Frame,
     .container = windowName,
     .place = {16, 200, 257, 57},
     .caption = u"Введите значение pH",
     .tabIndex = 5},
    {.name = "Command3",
     .kind = Kind::Button,
     .container = "Frame2",
     .place = {16, 24, 137, 25},
     .caption = u"Соответствие",
     .tabIndex = 9,
     .accessibleName = u"Соответствие: проверить pH"},
    {.name = "Text3",
     .kind = Kind::Field,
     .container = "Frame2",
     .place = {168, 24, 73, 25},
     .characterLimit = 2,
     .tabIndex = 6,
     .accessibleName = u"Введите значение pH"},
    {.name = "Frame3",
     .kind = Kind::Frame,
     .container = windowName,
     .place = {288, 56, 169, 57},
     .caption = u"Соответствие",
     .tabIndex = 10},
    {.name = "Text4",
     .kind = Kind::Field,
     .container = "Frame3",
     .place = {8, 24, 153, 25},
     .readOnly = true,
     .tabIndex = 13,
     .accessibleName = u"Соответствие: кислород (%)"},
    {.name = "Frame4",
     .kind = Kind::Frame,
     .container = windowName,
     .place = {288, 128, 169, 57},
     .caption = u"Соответствие",
     .tabIndex = 11},
    {.name = "Text5",
     .kind = Kind::Field,
     .container = "Frame4",
     .place = {8, 24, 153, 25},
     .readOnly = true,
     .tabIndex = 14,
     .accessibleName = u"Соответствие: нитраты (ppm)"},
    {.name = "Frame5",
     .kind = Kind::Frame,
     .container = windowName,
     .place = {288, 200, 169, 57},
     .caption = u"Соответствие",
     .tabIndex = 12},
    {.name = "Text6",
     .kind = Kind::Field,
     .container = "Frame5",
     .place = {8, 24, 153, 25},
     .readOnly = true,
     .tabIndex = 15,
     .accessibleName = u"Соответствие: pH"},
    {.name = "Image1",
     .kind = Kind::Picture,
     .container = windowName,
     .place = {-168, -208, 740, 487}},
};

// The face the layout was drawn for, then faces with its metrics and Cyrillic letters: where
// the desktop's dialog font does not fit, the window takes the first of them installed.
inline constexpr std::u16string_view dialogFaces[] = {u"MS Sans Serif", u"Microsoft Sans Serif",
                                                      u"Liberation Sans", u"Arial"};

// The title, Label1, has a font and colour of its own; every other control takes the
// window's dialog font.
inline constexpr std::string_view titleName = "Label1";
inline constexpr std::u16string_view titleFace = dialogFaces[0];
inline constexpr int titlePoints = 12;
struct Colour {
    int red;
    int green;
    int blue;
};
inline constexpr Colour titleColour{255, 255, 255};

// What each button checks: the field it reads and the field it writes.
struct ParameterRow {
    checks::Parameter parameter;
    std::string_view button;
    std::string_view input;
    std::string_view result;
};

inline constexpr ParameterRow parameterRows[] = {
    {checks::Parameter::Oxygen, "Command1", "Text1", "Text4"},
    {checks::Parameter::Nitrates, "Command2", "Text2", "Text5"},
    {checks::Parameter::Ph, "Command3", "Text3", "Text6"},
};

// Room a control keeps beside its text, in pixels at 96 dots per inch: its frame and margins,
// and a frame's indent before its caption. A desktop font is kept only where every caption and
// verdict fits in what is left.
inline constexpr int fieldTextMargin = 8;
inline constexpr int buttonTextMargin = 8;
inline constexpr int frameCaptionMargin = 16;

// The control of that name; the table is checked below, so the names it uses exist.
constexpr const Control &control(std::string_view name)
{
    for (const Control &candidate : controls) {
        if (candidate.name == name)
            return candidate;
    }
    return controls[0];
}

// Where a control lies in the client area, at 96 dpi: its place moved by that of the frame it
// stands in, if any.
constexpr Rectangle clientPlace(const Control &row)
{
    if (row.container == windowName)
        return row.place;
    const Rectangle frame = clientPlace(control(row.container));
    return {frame.left + row.place.left, frame.top + row.place.top, row.place.width,
            row.place.height};
}

// The picture, which lies under every other control.
constexpr const Control &picture()
{
    for (const Control &candidate : controls) {
        if (candidate.kind == Kind::Picture)
            return candidate;
    }
    return controls[0];
}

// Labels and frames have a tab position but never take the focus; Tab passes over them.
constexpr bool takesFocus(Kind kind)
{
    return kind == Kind::Button || kind == Kind::Field;
}

// Whether a control of that name and kind is in the window; names from outside, such as an
// element's id in the page, may be any.
constexpr bool exists(std::string_view name, Kind kind)
{
    for (const Control &candidate : controls) {
        if (candidate.name == name)
            return candidate.kind == kind;
    }
    return false;
}

// The row a button checks; none for any other name.
constexpr const ParameterRow *rowOfButton(std::string_view name)
{
    for (const ParameterRow &row : parameterRows) {
        if (row.button == name)
            return &row;
    }
    return nullptr;
}

namespace validation {

constexpr bool namesAreUnique()
{
    for (const Control &a : controls) {
        int count = 0;
        for (const Control &b : controls)
            count += a.name == b.name;
        if (count != 1 || a.name == windowName)
            return false;
    }
    return true;
}

// A control stands in the window or in a frame that comes before it, so that a front-end
// making the controls in this order always has the container already.
constexpr bool containersComeFirst()
{
    for (std::size_t i = 0; i < std::size(controls); ++i) {
        if (controls[i].container == windowName)
            continue;
        bool found = false;
        for (std::size_t j = 0; j < i; ++j)
            found = found ||
                    (controls[j].name == controls[i].container && controls[j].kind == Kind::Frame);
        if (!found)
            return false;
    }
    return true;
}

// Every control but the picture has one tab position, and together they count from 0.
constexpr bool oneControlIsThePicture()
{
    int pictures = 0;
    for (const Control &candidate : controls)
        pictures += candidate.kind == Kind::Picture;
    return pictures == 1;
}

constexpr bool tabIndexesAreAPermutation()
{
    int positioned = 0;
    for (const Control &a : controls) {
        if (a.kind == Kind::Picture) {
            if (a.tabIndex != -1)
                return false;
            continue;
        }
        ++positioned;
        for (const Control &b : controls) {
            if (&a != &b && a.tabIndex == b.tabIndex)
                return false;
        }
    }
    for (const Control &a : controls) {
        if (a.kind != Kind::Picture && (a.tabIndex < 0 || a.tabIndex >= positioned))
            return false;
    }
    return true;
}

constexpr bool rowsNameTheirControls()
{
    for (const ParameterRow &row : parameterRows) {
        if (!exists(row.button, Kind::Button) || !exists(row.input, Kind::Field) ||
            !exists(row.result, Kind::Field) || control(row.input).readOnly ||
            !control(row.result).readOnly)
            return false;
    }
    return exists(titleName, Kind::Label);
}

// Places. Controls that share a container lie apart, and each lies inside its container: a
// frame's width and height, or the client area. The picture alone is left out of both rules:
// it lies under every other control and is larger than the client area, which shows a section
// of it. The title label needs no exception, for the picture is the only control it lies on.
// A table that breaks a rule stops the build at an instantiation of control_overlaps_another or
// control_leaves_its_container, whose arguments are the names of the two controls (g++ writes
// them out, as ControlName<8>{"Command1"}; clang as their characters' codes).

// A name as a template argument, so that the compiler's message shows it.
template <std::size_t Length> struct ControlName {
    char text[Length + 1]{};

    consteval ControlName(std::string_view name)
    {
        for (std::size_t i = 0; i < Length; ++i)
            text[i] = name[i];
    }
};

// Never defined: a table whose places break a rule names these with the two controls.
template <ControlName control, ControlName other> struct control_overlaps_another;
template <ControlName control, ControlName container> struct control_leaves_its_container;

// Whether two places share a pixel; places that only touch do not.
constexpr bool overlap(const Rectangle &a, const Rectangle &b)
{
    return a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height &&
           b.top < a.top + a.height;
}

constexpr bool fitsIn(const Rectangle &place, const Size &room)
{
    return place.left >= 0 && place.top >= 0 && place.width >= 0 && place.height >= 0 &&
           place.left + place.width <= room.width && place.top + place.height <= room.height;
}

// The first pair of controls, by their positions in the table, that breaks a rule.
struct Pair {
    bool found = false;
    std::size_t control = 0;
    std::size_t other = 0;
};

template <const auto &table> constexpr Pair firstOverlap()
{
    for (std::size_t i = 0; i < std::size(table); ++i) {
        for (std::size_t j = i + 1; j < std::size(table); ++j) {
            const Control &a = table[i];
            const Control &b = table[j];
            if (a.kind != Kind::Picture && b.kind != Kind::Picture && a.container == b.container &&
                overlap(a.place, b.place))
                return {true, i, j};
        }
    }
    return {};
}

// The control that leaves its container, and that container (itself for the window).
template <const auto &table> constexpr Pair firstOutside()
{
    for (std::size_t i = 0; i < std::size(table); ++i) {
        const Control &shown = table[i];
        if (shown.kind == Kind::Picture)
            continue;
        if (shown.container == windowName) {
            if (!fitsIn(shown.place, clientSize))
                return {true, i, i};
            continue;
        }
        for (std::size_t j = 0; j < std::size(table); ++j) {
            const Rectangle &frame = table[j].place;
            if (table[j].name == shown.container &&
                !fitsIn(shown.place, {frame.width, frame.height}))
                return {true, i, j};
        }
    }
    return {};
}

template <const auto &table, std::size_t index>
inline constexpr ControlName<table[index].name.size()> nameOf{table[index].name};
template <const auto &table, std::size_t index>
inline constexpr ControlName<table[index].container.size()> containerOf{table[index].container};

// True, or no constant at all: the broken pair's names then stand in the compiler's message.
template <const auto &table, Pair pair = firstOverlap<table>()> inline constexpr bool apart = true;
template <const auto &table, Pair pair>
requires(pair.found) inline constexpr bool apart<table, pair> =
    sizeof(control_overlaps_another<nameOf<table, pair.control>, nameOf<table, pair.other>>) > 0;

template <const auto &table, Pair pair = firstOutside<table>()> inline constexpr bool inside = true;
template <const auto &table, Pair pair>
requires(pair.found) inline constexpr bool inside<table, pair> =
    sizeof(control_leaves_its_container<nameOf<table, pair.control>,
                                        containerOf<table, pair.control>>) > 0;

static_assert(namesAreUnique(), "every control has a name of its own");
static_assert(containersComeFirst(), "a control stands in the window or in a frame before it");
static_assert(tabIndexesAreAPermutation(), "tab positions count from 0 without a gap");
static_assert(rowsNameTheirControls(), "each row names a button, an input and a result field");
static_assert(oneControlIsThePicture(), "the window has one picture");
static_assert(apart<controls>, "controls in one container do not overlap");
static_assert(inside<controls>, "a control lies inside its frame, or inside the client area");

} // namespace validation

// Every control but the picture, in the order of its tab position.
inline constexpr auto tabOrder = [] {
    std::array<const Control *, std::size(controls) - 1> ordered{};
    for (const Control &candidate : controls) {
        if (candidate.kind != Kind::Picture)
            ordered[std::size_t(candidate.tabIndex)] = &candidate;
    }
    return ordered;
}();

// The controls that take the focus, in tab order: the first has it when the window opens, and
// Tab goes round them.
inline constexpr auto focusOrder = [] {
    constexpr auto focusable = [] {
        std::size_t count = 0;
        for (const Control *candidate : tabOrder)
            count += takesFocus(candidate->kind);
        return count;
    }();
    std::array<const Control *, focusable> ordered{};
    std::size_t next = 0;
    for (const Control *candidate : tabOrder) {
        if (takesFocus(candidate->kind))
            ordered[next++] = candidate;
    }
    return ordered;
}();

} // namespace form1
