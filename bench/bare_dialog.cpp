// The toolkit's bare dialog of the window's size, with nothing in it: what every Qt window
// costs before it shows anything.
#include <QApplication>
#include <QDialog>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QDialog dialog;
    dialog.resize(467, 276);
    dialog.show();
    return app.exec();
}
