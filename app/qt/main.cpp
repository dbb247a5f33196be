#include "application.h"
#include "form1.h"
#include "warmup.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    FontconfigWarmUp fontconfig;
    describeApplication();
    QApplication app(argc, argv);
    fontconfig.wait();
    Form1 form;
    form.show();
    return app.exec();
}
