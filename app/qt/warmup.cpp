#include "warmup.h"

#if defined(VORELAN_HAVE_FONTCONFIG)
#include <fontconfig/fontconfig.h>
#endif

FontconfigWarmUp::FontconfigWarmUp()
{
#if defined(VORELAN_HAVE_FONTCONFIG)
    // The configuration FcInit() loads becomes fontconfig's current one, which Qt takes.
    thread = std::thread([] { FcInit(); });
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
