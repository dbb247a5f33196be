// The yardstick for the start-up benchmark: the toolkit's bare dialog of the window's size,
// with nothing in it.
#include "first_frame.h"

#include <QApplication>
#include <QDialog>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QDialog dialog;
    dialog.resize(467, 276);
    FirstFrameStamp stamp(&dialog);
    dialog.show();
    return app.exec();
}
