#pragma once

#include <QImage>
#include <QList>
#include <QPixmap>
#include <QWidget>

// The pieces of the photograph that the window's client area shows around its frames
// (photographPieces()), as the program carries them compiled in: raw pixels, the same Qt's JPEG
// reader gives for the stored photograph there (made at build time by
// tools/photograph_section.cpp). For densities 1 and 2, with that device pixel ratio, in the
// order of photographPieces(); empty for any other. The images read the program's own read-only
// pages, so only the pixels drawn are ever loaded, and nothing is decoded.
QList<QImage> shownPhotographPieces(int density);

// The photograph under every other control, in its place: where the stored pieces fit the
// screen's density, it draws them straight from the program's pages, each where it is seen;
// elsewhere it draws the whole photograph scaled for the screen, as a label with a pixmap would.
// Screen readers meet it as a picture of the size it shows.
class Photograph : public QWidget {
    Q_OBJECT

public:
    explicit Photograph(QWidget *parent = nullptr);

    // The images to draw for the screen's density; call once the widget is in its place.
    void showForDensity();
    // The size of the image shown, in the screen's pixels.
    QSize shownSize() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<QImage> pieces;
    QList<QPoint> piecePlaces; // each piece's top left corner in the widget
    QPixmap scaled;            // the whole photograph, where no pieces fit
};
