#pragma once

#include <QImage>
#include <QList>
#include <QPixmap>
#include <QWidget>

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
