// Writes every image of a Windows icon file as raw pixels, for the program to carry compiled in:
// decoded by Qt's own ICO reader, image by image, as QIcon reads the file, so that the window's
// icon has the same images without an image reader.
//
// Usage: icon_frames <icon.ico> <output.raw>
// The output is, for each image in the file's order: its width, height and Qt image format as
// three 32-bit numbers in the machine's byte order, then its rows top to bottom, four bytes a
// pixel. No header: the images follow one another to the end of the file.

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QList>

#include <cstdint>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: icon_frames <icon.ico> <output.raw>\n");
        return 2;
    }
    QImageReader reader(arguments.at(1));
    QFile output(arguments.at(2));
    if (!output.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 1;
    QList<QSize> sizes;
    // Image by image as QIcon reads them: to the first that does not decode, or the last.
    for (bool more = true; more; more = reader.jumpToNextImage()) {
        const QImage image = reader.read();
        if (image.isNull())
            break;
        // QIcon keeps one image a size, the one of most colours; each of ours has one.
        if (sizes.contains(image.size()) || image.depth() != 32) {
            std::fprintf(stderr, "%s: a second image of one size, or not 32 bits a pixel\n",
                         qPrintable(arguments.at(1)));
            return 1;
        }
        sizes.append(image.size());
        const std::uint32_t header[] = {std::uint32_t(image.width()), std::uint32_t(image.height()),
                                        std::uint32_t(image.format())};
        output.write(reinterpret_cast<const char *>(header), sizeof header);
        const qsizetype rowBytes = qsizetype(image.width()) * 4;
        for (int y = 0; y < image.height(); ++y)
            output.write(reinterpret_cast<const char *>(image.constScanLine(y)), rowBytes);
    }
    if (sizes.isEmpty()) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(arguments.at(1)),
                     qPrintable(reader.errorString()));
        return 1;
    }
    return output.flush() ? 0 : 1;
}
