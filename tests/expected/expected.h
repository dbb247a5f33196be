#pragma once

// What the user must see, as the C++ tests read it: the window, its texts and what each check
// shows, from the hand-written JSON files beside this header (expected_data.h is made from
// them by Expected.cmake). Plain C++, for the Qt tests, the Win32 driver and the fuzzer alike.

#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace expected {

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

enum class Kind { Label, Frame, Button, Field, Picture };

struct Control {
    std::string_view name;
    Kind kind;
    std::string_view container; // windowName or a frame's name
    Rectangle place;            // from the container's top left corner
    std::u16string_view caption;
    int limit; // characters a field takes; 0: no limit
    bool readOnly;
    int tabIndex; // -1: none
    std::u16string_view accessibleName;
};

struct TitleLabel {
    std::string_view name;
    int points;
    bool bold;
    std::array<int, 3> colour; // red, green, blue
};

// The controls of one measured value: where it is typed, the button that checks it and
// where its verdict is written.
struct Row {
    std::string_view parameter; // "oxygen", "nitrates" or "pH"
    std::string_view input;
    std::string_view button;
    std::string_view result;
};

struct CheckCase {
    std::string_view name; // what the case is, never the text typed
    std::string_view parameter;
    std::u16string_view input;                // typed into the row's field
    std::array<std::u16string_view, 4> boxes; // the first boxCount, in the order shown
    std::size_t boxCount;
    std::optional<std::u16string_view> verdict; // none: the result field keeps its text
};

} // namespace expected

#include "expected_data.h"

namespace expected {

[[noreturn]] inline void missing(const char *what, std::string_view name)
{
    std::fprintf(stderr, "tests/expected has no %s %.*s\n", what, int(name.size()), name.data());
    std::abort();
}

inline const Control &control(std::string_view name)
{
    for (const Control &candidate : controls) {
        if (candidate.name == name)
            return candidate;
    }
    missing("control", name);
}

inline const Row &row(std::string_view parameter)
{
    for (const Row &candidate : rows) {
        if (candidate.parameter == parameter)
            return candidate;
    }
    missing("row", parameter);
}

// The case of the table of checks that has this name, such as "oxygen within the norm"; a
// test names only cases the table has.
inline const CheckCase &checkCase(std::string_view name)
{
    for (const CheckCase &candidate : checkCases) {
        if (candidate.name == name)
            return candidate;
    }
    missing("check case", name);
}

// Where a control stands in the window's client area.
inline Rectangle inClientArea(const Control &shown)
{
    Rectangle place = shown.place;
    if (shown.container != windowName) {
        const Rectangle frame = inClientArea(control(shown.container));
        place.left += frame.left;
        place.top += frame.top;
    }
    return place;
}

inline bool takesFocus(const Control &shown)
{
    return shown.kind == Kind::Button || shown.kind == Kind::Field;
}

} // namespace expected
