// The floor of the start-up benchmark: a dialog of the window's size that shows one line of
// text in the window's dialog font, so it pays what any Qt window with text pays (fontconfig
// and one face) and nothing of the window's own.
#include "dialog_font.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QDialog dialog;
    dialog.resize(467, 276);
    dialog.setFont(narrowDialogFont());
    QLabel label(QString::fromUtf8("Ворелан качества воды"), &dialog);
    label.move(104, 16);
    dialog.show();
    return app.exec();
}
