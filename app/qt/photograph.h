#pragma once

#include <QList>
#include <QPixmap>
#include <QPoint>
#include <QSize>
#include <QWidget>

// The photograph under every other control, in its place: where the stored pieces fit the
// screen's density, it draws them from the program's resources, each where it is seen;
// elsewhere it draws the whole photograph scaled for the screen, as a label with a pixmap would.
// Screen readers meet it as a picture of the size it shows.
class Photograph : public QWidget {
    Q_OBJECT

public:
    // A piece of the photograph as the program carries it: its rows of pixels in
    // QImage::Format_RGB32, its size in the screen's pixels and where its top left corner is
    // seen in the widget.
    struct StoredPiece {
        const uchar *pixels;
        QSize size;
        QPoint place;
    };

    explicit Photograph(QWidget *parent = nullptr);

    // The images to draw for the screen's density; call once the widget is in its place.
    void showForDensity();
    // The size of the image shown, in the screen's pixels.
    QSize shownSize() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<StoredPiece> pieces;
    QPixmap scaled; // the whole photograph, where no pieces fit
};
