#include "form1.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // The name and version come from CMake; the desktop file name ties the window to the
    // installed desktop entry and icon.
    QApplication::setApplicationName(QStringLiteral("vorelan"));
    QApplication::setApplicationVersion(QStringLiteral(VORELAN_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral(VORELAN_APP_ID));

    QApplication app(argc, argv);
    Form1 form;
    form.show();
    return app.exec();
}
