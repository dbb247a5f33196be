#include "application.h"

#include <QGuiApplication>

void describeApplication()
{
    // The version and the desktop id come from CMake; the desktop file name ties the window to
    // the installed desktop entry and icon.
    QGuiApplication::setApplicationName(QStringLiteral("vorelan"));
    QGuiApplication::setApplicationVersion(QStringLiteral(VORELAN_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral(VORELAN_APP_ID));
}
