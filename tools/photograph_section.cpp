// Writes the pieces of the photograph that the window shows around its frames as raw pixels, for
// the program to carry compiled in: the section the client area shows, decoded by Qt's own JPEG
// reader as the program decoded it once, so that the window shows the same pixels without a
// decoder of its own; of it, only the pieces of photographPieces().
//
// Usage: photograph_section <photograph.jpg> <density> <output.raw>
// The output is each piece in turn, in the order of photographPieces(), its rows top to bottom,
// each pixel in QImage::Format_RGB32, the window's own format, no header: the pieces' sizes
// follow from the window's description and the density.

#include "form1_description.h"
#include "photograph_pieces.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QImageReader>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const int density = arguments.size() == 4 ? arguments.at(2).toInt() : 0;
    if (density < 1) {
        std::fprintf(stderr, "usage: photograph_section <photograph.jpg> <density> <output.raw>\n");
        return 2;
    }
    const form1::Rectangle &picture = form1::picture().place;
    const QRect shown =
        QRect(-picture.left, -picture.top, form1::clientSize.width, form1::clientSize.height) &
        QRect(0, 0, picture.width, picture.height);
    QImageReader reader(arguments.at(1));
    const QRect section = QRect(shown.topLeft() * density, shown.size() * density);
    if (!QRect(QPoint(), reader.size()).contains(section)) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(arguments.at(1)),
                     qPrintable(reader.errorString()));
        return 1;
    }
    reader.setClipRect(section);
    QImage pixels(section.size(), QImage::Format_RGB32);
    if (!reader.read(&pixels) || pixels.size() != section.size() ||
        pixels.format() != QImage::Format_RGB32) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(arguments.at(1)),
                     qPrintable(reader.errorString()));
        return 1;
    }
    QFile output(arguments.at(3));
    if (!output.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 1;
    for (const QRect &piece : photographPieces()) {
        const QRect stored(piece.topLeft() * density, piece.size() * density);
        const qsizetype rowBytes = qsizetype(stored.width()) * storedPhotographBytesPerPixel;
        for (int y = stored.top(); y <= stored.bottom(); ++y) {
            const auto *row =
                pixels.constScanLine(y) + stored.left() * storedPhotographBytesPerPixel;
            if (output.write(reinterpret_cast<const char *>(row), rowBytes) != rowBytes)
                return 1;
        }
    }
    return output.flush() ? 0 : 1;
}
