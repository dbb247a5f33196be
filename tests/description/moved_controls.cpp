// Copies of the window's table with one control moved or grown, for description_guard.cmake:
// the copies that only touch their neighbours and their frame's edges compile; the one named by
// REFUSED (a pixel further) must not, and the compiler's message names both controls.

// The title's version has no bearing on places.
#define VORELAN_TITLE_VERSION "0.0"
#include "form1_description.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace {

using namespace form1;
using validation::apart;
using validation::inside;

// The window's table with the named control's place changed by change.
template <typename Change> constexpr auto copyWith(std::string_view name, Change change)
{
    std::array<Control, std::size(controls)> copy{};
    std::copy(std::begin(controls), std::end(controls), copy.begin());
    for (Control &row : copy) {
        if (row.name == name)
            row.place = change(row.place);
    }
    return copy;
}

constexpr Rectangle button = control("Command1").place;
constexpr Rectangle field = control("Text1").place;
constexpr Rectangle frame = control("fr1").place;
constexpr Rectangle lastFrame = control("Frame5").place;

// Command1 moved right by the gap before Text1 (and a pixel more), Text1 grown to fr1's right
// edge, Frame5 to the client area's.
constexpr int gap = field.left - (button.left + button.width);
constexpr int roomInFrame = frame.width - (field.left + field.width);
constexpr int roomInWindow = clientSize.width - (lastFrame.left + lastFrame.width);

template <int more>
constexpr auto commandMoved = copyWith("Command1", [](Rectangle place) {
    place.left += gap + more;
    return place;
});
template <int more>
constexpr auto fieldGrown = copyWith("Text1", [](Rectangle place) {
    place.width += roomInFrame + more;
    return place;
});
template <int more>
constexpr auto frameGrown = copyWith("Frame5", [](Rectangle place) {
    place.width += roomInWindow + more;
    return place;
});

static_assert(gap > 0 && roomInFrame > 0 && roomInWindow > 0, "each copy moves its control");
static_assert(apart<commandMoved<0>> && inside<fieldGrown<0>> && inside<frameGrown<0>>,
              "places that touch are allowed");

#if REFUSED == 1
static_assert(apart<commandMoved<1>>, "Command1 overlaps Text1 by a pixel");
#elif REFUSED == 2
static_assert(inside<fieldGrown<1>>, "Text1 leaves fr1 by a pixel");
#elif REFUSED == 3
static_assert(inside<frameGrown<1>>, "Frame5 leaves the client area by a pixel");
#endif

} // namespace
