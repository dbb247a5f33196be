#include "photograph.h"

#include "embedded.h"
#include "form1_description.h"

// The raw sections, straight from the files the build made.
VORELAN_EMBED(vorelanPhotograph1x, VORELAN_PHOTOGRAPH_1X);
VORELAN_EMBED(vorelanPhotograph2x, VORELAN_PHOTOGRAPH_2X);

extern "C" const uchar vorelanPhotograph1x[], vorelanPhotograph1x_end[];
extern "C" const uchar vorelanPhotograph2x[], vorelanPhotograph2x_end[];

QImage shownPhotographSection(int density)
{
    if (density != 1 && density != 2)
        return {};
    const uchar *begin = density == 1 ? vorelanPhotograph1x : vorelanPhotograph2x;
    const uchar *end = density == 1 ? vorelanPhotograph1x_end : vorelanPhotograph2x_end;
    const int width = form1::clientSize.width * density;
    const int height = form1::clientSize.height * density;
    constexpr int bytesPerPixel = 4;
    if (end - begin != qsizetype(width) * height * bytesPerPixel)
        return {};
    // Read-only: anything that would write to it works on a copy.
    QImage section(begin, width, height, width * bytesPerPixel, QImage::Format_RGB32);
    section.setDevicePixelRatio(density);
    return section;
}
