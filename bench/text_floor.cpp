// The floor of the start-up benchmark: a dialog of the window's client size that shows the
// title's text in its place in the window's dialog font, so it pays what any Qt window with
// text pays (fontconfig and one face) and nothing of the window's own.
#include "dialog_font.h"
#include "form1_description.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QDialog dialog;
    dialog.resize(form1::clientSize.width, form1::clientSize.height);
    dialog.setFont(narrowDialogFont());
    constexpr const form1::Control &title = form1::control(form1::titleName);
    QLabel label(QString::fromUtf16(title.caption.data(), title.caption.size()), &dialog);
    constexpr form1::Rectangle place = form1::clientPlace(title);
    label.move(place.left, place.top);
    dialog.show();
    return app.exec();
}
