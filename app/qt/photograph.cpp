#include "photograph.h"

#include "embedded.h"
#include "form1_description.h"
#include "photograph_pieces.h"

#include <QAccessibleWidget>
#include <QIcon>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>

#include <algorithm>
#include <mutex>

// The raw pieces, straight from the files the build made.
VORELAN_EMBED(vorelanPhotograph1x, VORELAN_PHOTOGRAPH_1X);
VORELAN_EMBED_DENSE(vorelanPhotograph2x, VORELAN_PHOTOGRAPH_2X);

extern "C" const uchar vorelanPhotograph1x[], vorelanPhotograph1x_end[];
extern "C" const uchar vorelanPhotograph2x[], vorelanPhotograph2x_end[];

namespace {

// The pieces of the photograph that the window's client area shows around its frames
// (photographPieces()), as the program carries them compiled in: raw pixels, the same Qt's JPEG
// reader gives for the stored photograph there (made at build time by
// tools/photograph_section.cpp). For densities 1 and 2, in the order of photographPieces(), each
// where it is seen with the client area's top left corner at client; empty for any other
// density. They point into the program's own read-only pages, so only the pixels drawn are ever
// loaded, and nothing is decoded.
QList<Photograph::StoredPiece> shownPhotographPieces(qreal screenDensity, QPoint client)
{
    if (screenDensity != 1.0 && screenDensity != 2.0)
        return {};
    const int density = int(screenDensity);
    const uchar *data = density == 1 ? vorelanPhotograph1x : vorelanPhotograph2x;
    const uchar *end = density == 1 ? vorelanPhotograph1x_end : vorelanPhotograph2x_end;
    QList<Photograph::StoredPiece> pieces;
    for (const QRect &piece : photographPieces()) {
        const QSize size = piece.size() * density;
        const qsizetype bytes =
            qsizetype(size.width()) * size.height() * storedPhotographBytesPerPixel;
        if (end - data < bytes)
            return {};
        pieces.append({data, size, client + piece.topLeft()});
        data += bytes;
    }
    if (data != end)
        return {};
    return pieces;
}

// A picture to screen readers, of the size the window shows of the photograph and where that
// part lies, as a label with the photograph as its pixmap would be.
class AccessiblePhotograph : public QAccessibleWidget, public QAccessibleImageInterface {
public:
    explicit AccessiblePhotograph(Photograph *photograph)
        : QAccessibleWidget(photograph, QAccessible::Graphic)
    {
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ImageInterface)
            return static_cast<QAccessibleImageInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString imageDescription() const override { return widget()->toolTip(); }
    QSize imageSize() const override { return photograph()->shownSize(); }
    QPoint imagePosition() const override
    {
        const QRect shown =
            QRect(-widget()->pos(), widget()->parentWidget()->size()) & widget()->rect();
        return widget()->mapToGlobal(shown.topLeft());
    }

private:
    const Photograph *photograph() const { return static_cast<const Photograph *>(widget()); }
};

QAccessibleInterface *accessiblePhotograph(const QString &className, QObject *object)
{
    if (className == QLatin1String("Photograph") && object && object->isWidgetType())
        return new AccessiblePhotograph(static_cast<Photograph *>(object));
    return nullptr;
}

} // namespace

Photograph::Photograph(QWidget *parent) : QWidget(parent)
{
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(accessiblePhotograph); });
}

// At 1x and 2x the pieces the client area shows, carried compiled in, each where it is seen;
// at any other density the whole photograph, from its copy at twice the size on a dense screen,
// so it stays sharp: QIcon picks that copy for the screen's density and scales it.
void Photograph::showForDensity()
{
    const qreal density = devicePixelRatioF();
    scaled = {};
    // The client area's top left corner in the widget.
    pieces = shownPhotographPieces(density, -pos());
    if (pieces.isEmpty() ||
        parentWidget()->size() != QSize(form1::clientSize.width, form1::clientSize.height)) {
        pieces.clear();
        scaled = QIcon(QStringLiteral(":/background.jpg")).pixmap(size(), density);
    }
    update();
}

QSize Photograph::shownSize() const
{
    if (!pieces.isEmpty())
        return (QSizeF(form1::clientSize.width, form1::clientSize.height) * devicePixelRatioF())
            .toSize();
    return scaled.size();
}

// The stored pieces are turned into the window's own format a few rows at a time, each band
// drawn as soon as it is made: Qt then copies its rows as they are, and the band is all the
// memory the turning takes.
void Photograph::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const int density = int(devicePixelRatioF());
    // An even number of rows, so that at 2x every band starts on a whole pixel of the widget.
    constexpr int bandRows = 8;
    QList<QRgb> band;
    for (const StoredPiece &piece : pieces) {
        const QRect shown = QRect(piece.place, piece.size / density) & event->rect();
        if (shown.isEmpty())
            continue;
        const int width = piece.size.width();
        band.resize(qsizetype(width) * bandRows);
        const int lastRow = (shown.bottom() + 1 - piece.place.y()) * density;
        for (int row = (shown.top() - piece.place.y()) * density / bandRows * bandRows;
             row < lastRow; row += bandRows) {
            const int rows = std::min(bandRows, piece.size.height() - row);
            const uchar *stored =
                piece.pixels + qsizetype(row) * width * storedPhotographBytesPerPixel;
            for (qsizetype i = 0; i < qsizetype(width) * rows;
                 ++i, stored += storedPhotographBytesPerPixel)
                band[i] = qRgb(stored[0], stored[1], stored[2]);
            QImage image(reinterpret_cast<const uchar *>(band.constData()), width, rows,
                         width * int(sizeof(QRgb)), QImage::Format_RGB32);
            image.setDevicePixelRatio(density);
            painter.drawImage(piece.place + QPoint(0, row / density), image);
        }
    }
    if (!scaled.isNull())
        style()->drawItemPixmap(&painter, rect(), Qt::AlignLeft | Qt::AlignVCenter, scaled);
}
