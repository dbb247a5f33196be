#include "photograph.h"

#include "embedded.h"
#include "form1_description.h"
#include "photograph_pieces.h"

#include <QAccessibleWidget>
#include <QIcon>
#include <QPainter>
#include <QStyle>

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
// tools/photograph_section.cpp). For densities 1 and 2, with that device pixel ratio, in the
// order of photographPieces(); empty for any other. The images read the program's own read-only
// pages, so only the pixels drawn are ever loaded, and nothing is decoded.
QList<QImage> shownPhotographPieces(qreal screenDensity)
{
    if (screenDensity != 1.0 && screenDensity != 2.0)
        return {};
    const int density = int(screenDensity);
    const uchar *data = density == 1 ? vorelanPhotograph1x : vorelanPhotograph2x;
    const uchar *end = density == 1 ? vorelanPhotograph1x_end : vorelanPhotograph2x_end;
    constexpr int bytesPerPixel = 4;
    QList<QImage> pieces;
    for (const QRect &piece : photographPieces()) {
        const int width = piece.width() * density;
        const int height = piece.height() * density;
        const qsizetype bytes = qsizetype(width) * height * bytesPerPixel;
        if (end - data < bytes)
            return {};
        // Read-only: anything that would write to it works on a copy.
        QImage image(data, width, height, width * bytesPerPixel, QImage::Format_RGB32);
        image.setDevicePixelRatio(density);
        pieces.append(image);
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
    pieces = shownPhotographPieces(density);
    piecePlaces.clear();
    scaled = {};
    // The client area's top left corner in the widget.
    const QPoint client = -pos();
    if (!pieces.isEmpty() &&
        parentWidget()->size() == QSize(form1::clientSize.width, form1::clientSize.height)) {
        for (const QRect &piece : photographPieces())
            piecePlaces.append(client + piece.topLeft());
    } else {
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

void Photograph::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    for (qsizetype i = 0; i < pieces.size(); ++i)
        painter.drawImage(piecePlaces.at(i), pieces.at(i));
    if (!scaled.isNull())
        style()->drawItemPixmap(&painter, rect(), Qt::AlignLeft | Qt::AlignVCenter, scaled);
}
