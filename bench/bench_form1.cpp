// The program as main.cpp starts it, with the first-frame stamp of the start-up benchmark.
#include "first_frame.h"
#include "form1.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication::setApplicationName(QStringLiteral("vorelan"));
    QApplication::setApplicationVersion(QStringLiteral(VORELAN_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral(VORELAN_APP_ID));

    QApplication app(argc, argv);
    Form1 form;
    FirstFrameStamp stamp(&form);
    form.show();
    return app.exec();
}
