#include "application.h"
#include "desktop.h"
#include "form1.h"
#include "warmup.h"

#include <QApplication>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

int main(int argc, char *argv[])
{
#if defined(__GLIBC__)
    // Each start-up thread would otherwise keep an allocator arena of its own, pages that stay
    // resident after the thread ends; the threads allocate little, and seldom at once.
    mallopt(M_ARENA_MAX, 1);
#endif
    StartUpThread fontconfig;
    loadFontconfig(fontconfig);
    StartUpThread sessionBus;
    describeApplication();
    const std::unique_ptr<QApplication> app = openOnDesktop(argc, argv, sessionBus);
    fontconfig.wait();
    translateQtTexts();
    Form1 form;
    form.show();
    return app->exec();
}
