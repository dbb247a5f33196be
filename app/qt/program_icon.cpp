#include "program_icon.h"

#include "embedded.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>

#include <cstdint>
#include <cstring>

VORELAN_EMBED(vorelanIconFrames, VORELAN_ICON_FRAMES);
VORELAN_EMBED_DENSE(vorelanIconFrames2x, VORELAN_ICON_FRAMES_2X);

extern "C" const uchar vorelanIconFrames[], vorelanIconFrames_end[];
extern "C" const uchar vorelanIconFrames2x[], vorelanIconFrames2x_end[];

namespace {

// Each image: width, height and Qt image format, then its pixels, four bytes each.
void addImages(QIcon &icon, const uchar *data, const uchar *end)
{
    std::uint32_t header[3];
    while (end - data >= qsizetype(sizeof header)) {
        std::memcpy(header, data, sizeof header);
        data += sizeof header;
        const auto [width, height, format] = header;
        const qsizetype bytes = qsizetype(width) * height * 4;
        if (end - data < bytes)
            return;
        icon.addPixmap(QPixmap::fromImage(
            QImage(data, int(width), int(height), int(width) * 4, QImage::Format(format))));
        data += bytes;
    }
}

} // namespace

QIcon programIcon()
{
    QIcon icon;
    addImages(icon, vorelanIconFrames, vorelanIconFrames_end);
    // Where QIcon would look for the file's @2x copy as well.
    if (qApp->devicePixelRatio() > 1.0)
        addImages(icon, vorelanIconFrames2x, vorelanIconFrames2x_end);
    return icon;
}
