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
