// The toolkit's bare dialog of the window's client size, with nothing in it: what every Qt
// window costs before it shows anything.
#include "form1_description.h"

#include <QApplication>
#include <QDialog>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QDialog dialog;
    dialog.resize(form1::clientSize.width, form1::clientSize.height);
    dialog.show();
    return app.exec();
}
