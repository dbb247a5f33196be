// The program as main.cpp starts it, with the first-frame stamp of the start-up benchmark.
#include "application.h"
#include "desktop.h"
#include "first_frame.h"
#include "form1.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    describeApplication();
    const std::unique_ptr<QApplication> app = openOnDesktop(argc, argv);
    translateQtTexts();
    Form1 form;
    FirstFrameStamp stamp(&form);
    form.show();
    return app->exec();
}
