#include "program_icon.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QResource>

#include <cstdint>
#include <cstring>

namespace {

// The images of one of the resources the build made: each its width, height and Qt image
// format, then its pixels, four bytes each. Stored uncompressed, they are read in place.
void addImages(QIcon &icon, const QString &name)
{
    const QResource stored(name);
    if (!stored.isValid() || stored.compressionAlgorithm() != QResource::NoCompression)
        return;
    const uchar *data = stored.data();
    const uchar *const end = data + stored.size();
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
    addImages(icon, QStringLiteral(":/artwork/vorelan.ico.raw"));
    // Where QIcon would look for the file's @2x copy as well.
    if (qApp->devicePixelRatio() > 1.0)
        addImages(icon, QStringLiteral(":/artwork/vorelan@2x.ico.raw"));
    return icon;
}
