#pragma once

#include "form1_description.h"

#include <windows.h>

// Where the photograph, Image1, lies in the window at a density, from the window's
// description: the size it is shown at, the part of it inside the client area, and which of
// its two copies is scaled to that size. The window and the tool that stores the shown part
// already decoded (tools/store_shown_photograph.cpp) both take it from here.
namespace photograph_place {

inline int scaled(int pixels, int dpi)
{
    return MulDiv(pixels, dpi, USER_DEFAULT_SCREEN_DPI);
}

inline SIZE sizeAt(int dpi)
{
    const form1::Rectangle &picture = form1::picture().place;
    return {scaled(picture.width, dpi), scaled(picture.height, dpi)};
}

// The part of the photograph inside the client area, in the photograph's pixels at that
// density: the rest is never shown.
inline RECT shownAt(int dpi)
{
    const form1::Rectangle &picture = form1::picture().place;
    const SIZE size = sizeAt(dpi);
    const RECT photograph{0, 0, size.cx, size.cy};
    const int left = scaled(picture.left, dpi), top = scaled(picture.top, dpi);
    const RECT client{-left, -top, scaled(form1::clientSize.width, dpi) - left,
                      scaled(form1::clientSize.height, dpi) - top};
    RECT shown{};
    IntersectRect(&shown, &photograph, &client);
    return shown;
}

// On a dense screen the photograph comes from its copy at twice the size, so it stays sharp.
inline const wchar_t *resourceAt(int dpi)
{
    return dpi > USER_DEFAULT_SCREEN_DPI ? L"BACKGROUND_2X" : L"BACKGROUND";
}

} // namespace photograph_place
