#pragma once

#include "form1_description.h"

#include <QList>
#include <QRect>
#include <QRegion>

// The stored pieces' pixels are in QImage::Format_RGB32, the window's own, four bytes each.
inline constexpr int storedPhotographBytesPerPixel = 4;

// The parts of the client area where the photograph can be seen: all of it but the frames that
// stand on the window itself, which paint their whole place opaque. The title lies over the
// photograph without a background, so the photograph under it is seen. In client pixels at
// 96 dpi, as QRegion cuts them, top to bottom and left to right; the program draws these and the
// build stores only their pixels (tools/photograph_section.cpp), so both take them from here.
inline QList<QRect> photographPieces()
{
    QRegion seen(0, 0, form1::clientSize.width, form1::clientSize.height);
    for (const form1::Control &control : form1::controls) {
        if (control.kind == form1::Kind::Frame && control.container == form1::windowName) {
            const form1::Rectangle &place = control.place;
            seen -= QRect(place.left, place.top, place.width, place.height);
        }
    }
    return {seen.begin(), seen.end()};
}
