/*
 * Runs one job beside the caller and joins it in wait() or, at the latest, in the destructor.
 */
#include "warmup.h"

#include <system_error>

#if defined(VORELAN_HAVE_FONTCONFIG)
#include <fontconfig/fontconfig.h>
#endif

StartUpThread::~StartUpThread()
{
    // Destroying a std::thread that is still joinable calls std::terminate.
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
    // False if no thread started or it was already joined, where join() would throw.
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
