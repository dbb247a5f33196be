#include "application.h"
#include "form1.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    describeApplication();
    QApplication app(argc, argv);
    Form1 form;
    form.show();
    return app.exec();
}
