#include "warmup.h"

#include <system_error>

#if defined(VORELAN_HAVE_FONTCONFIG)
#include <fontconfig/fontconfig.h>
#endif
#if defined(VORELAN_HAVE_QTDBUS)
#include <QDBusConnection>
#include <QThread>
#endif

FontconfigWarmUp::FontconfigWarmUp()
{
#if defined(VORELAN_HAVE_FONTCONFIG)
    // The configuration FcInit() loads becomes fontconfig's current one, which Qt takes.
    // Where no thread can be started, Qt loads it itself, later.
    try {
        thread = std::thread([] { FcInit(); });
    } catch (const std::system_error &) {
    }
#endif
}

FontconfigWarmUp::~FontconfigWarmUp()
{
    wait();
}

void FontconfigWarmUp::wait()
{
    if (thread.joinable())
        thread.join();
}

void SessionBusWarmUp::start()
{
#if defined(VORELAN_HAVE_QTDBUS)
    // QDBusConnection::sessionBus() makes Qt's one shared connection, the one the bridge asks
    // for; a second caller waits for the first's to be made. Qt takes the first thread that
    // asks it which thread it is on for the main one, so this one asks first.
    QThread::currentThread();
    try {
        thread = std::thread([] { QDBusConnection::sessionBus(); });
    } catch (const std::system_error &) {
    }
#endif
}

SessionBusWarmUp::~SessionBusWarmUp()
{
    if (thread.joinable())
        thread.join();
}
