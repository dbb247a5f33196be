#pragma once

#include <thread>

// Fontconfig reads its configuration and font caches on a thread of its own while Qt
// connects to the display, instead of at the window's first text. Make one first thing in
// main; wait() before the first font is used.
class FontconfigWarmUp {
public:
    FontconfigWarmUp();
    ~FontconfigWarmUp();
    FontconfigWarmUp(const FontconfigWarmUp &) = delete;
    FontconfigWarmUp &operator=(const FontconfigWarmUp &) = delete;

    void wait();

private:
    std::thread thread;
};

// Qt's accessibility bridge connects to the session bus at the window's first text, and where
// no bus is named, libdbus runs dbus-launch to find or start one, which takes longer than all
// of Qt's own start. The connection is made on a thread of its own while Qt connects to the
// display; the bridge then takes it as made, waiting at most for the rest of it. Where no
// thread can be started, the bridge connects itself, as it would. Only for the platforms that
// start the bridge (X11 and Wayland): make one as Qt's platform is chosen.
class SessionBusWarmUp {
public:
    SessionBusWarmUp() = default;
    ~SessionBusWarmUp();
    SessionBusWarmUp(const SessionBusWarmUp &) = delete;
    SessionBusWarmUp &operator=(const SessionBusWarmUp &) = delete;

    void start();

private:
    std::thread thread;
};
