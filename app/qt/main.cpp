#include "application.h"
#include "desktop.h"
#include "form1.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    describeApplication();
    const std::unique_ptr<QApplication> app = openOnDesktop(argc, argv);
    translateQtTexts();
    Form1 form;
    form.show();
    return app->exec();
}
