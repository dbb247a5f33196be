#include "warmup.h"

#include <system_error>

#if defined(VORELAN_HAVE_FONTCONFIG)
#include <fontconfig/fontconfig.h>
#endif
#if defined(VORELAN_HAVE_QTDBUS)
#include <QDBusConnection>
#include <QThread>
#endif

StartUpThread::~StartUpThread()
{
    wait();
}

void StartUpThread::start(void (*work)())
{
    try {
        thread = std::thread(work);
    } catch (const std::system_error &) {
    }
}

void StartUpThread::wait()
{
    if (thread.joinable())
        thread.join();
}

void loadFontconfig([[maybe_unused]] StartUpThread &thread)
{
#if defined(VORELAN_HAVE_FONTCONFIG)
    // The configuration FcInit() loads becomes fontconfig's current one, which Qt takes.
    thread.start([] { FcInit(); });
#endif
}

void connectSessionBus([[maybe_unused]] StartUpThread &thread)
{
#if defined(VORELAN_HAVE_QTDBUS)
    // QDBusConnection::sessionBus() makes Qt's one shared connection, the one the bridge asks
    // for; a second caller waits for the first's to be made. Qt takes the first thread that
    // asks it which thread it is on for the main one, so this one asks first.
    QThread::currentThread();
    thread.start([] { QDBusConnection::sessionBus(); });
#endif
}
