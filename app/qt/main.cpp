#include "application.h"
#include "desktop.h"
#include "form1.h"
#include "warmup.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    StartUpThread fontconfig;
    loadFontconfig(fontconfig);
    describeApplication();
    const std::unique_ptr<QApplication> app = openOnDesktop(argc, argv);
    fontconfig.wait();
    translateQtTexts();
    Form1 form;
    form.show();
    return app->exec();
}
