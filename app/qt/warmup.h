#pragma once

#include <thread>

// A piece of the start-up run on a thread of its own while Qt starts. Where no thread can be
// started, the work is left undone, and whatever needs it does it itself when it needs it.
class StartUpThread {
public:
    StartUpThread() = default;
    ~StartUpThread();
    StartUpThread(const StartUpThread &) = delete;
    StartUpThread &operator=(const StartUpThread &) = delete;

    void start(void (*work)());
    void wait();

private:
    std::thread thread;
};

// Fontconfig reads its configuration and font caches while Qt connects to the display,
// instead of at the window's first text. Start it first thing in main; wait() before the first
// font is used.
void loadFontconfig(StartUpThread &thread);
