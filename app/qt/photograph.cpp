#include "photograph.h"

#include "form1_description.h"
#include "photograph_pieces.h"

#include <QAccessibleWidget>
#include <QIcon>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QResource>
#include <QStyle>

#include <mutex>

namespace {

// The pieces of the photograph that the window's client area shows around its frames
// (photographPieces()), as the program carries them in its uncompressed resources: pixels in
// the window's format, the same Qt's JPEG reader gives for the stored photograph there (made at
// build time by tools/photograph_section.cpp). For densities 1 and 2, in the order of
// photographPieces(), each where it is seen with the client area's top left corner at client;
// empty for any other density. An uncompressed resource is the program's own read-only data,
// so only the pixels drawn are ever read, and nothing is decoded.
QList<Photograph::StoredPiece> shownPhotographPieces(qreal screenDensity, QPoint client)
{
    if (screenDensity != 1.0 && screenDensity != 2.0)
        return {};
    const int density = int(screenDensity);
    const QResource stored(density == 1 ? QStringLiteral(":/artwork/photograph-pieces@1x.raw")
                                        : QStringLiteral(":/artwork/photograph-pieces@2x.raw"));
    if (!stored.isValid() || stored.compressionAlgorithm() != QResource::NoCompression)
        return {};
    const uchar *data = stored.data();
    const uchar *const end = data + stored.size();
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

// Each stored piece is drawn where it is seen, straight from the resource: it is in the
// window's own format, so Qt copies its rows as they are.
void Photograph::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const int density = int(devicePixelRatioF());
    for (const StoredPiece &piece : pieces) {
        if (!event->rect().intersects(QRect(piece.place, piece.size / density)))
            continue;
        QImage image(piece.pixels, piece.size.width(), piece.size.height(),
                     piece.size.width() * storedPhotographBytesPerPixel, QImage::Format_RGB32);
        image.setDevicePixelRatio(density);
        painter.drawImage(piece.place, image);
    }
    if (!scaled.isNull())
        style()->drawItemPixmap(&painter, rect(), Qt::AlignLeft | Qt::AlignVCenter, scaled);
}
