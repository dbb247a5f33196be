#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QWidget>

#include <cstdio>
#include <ctime>

// Prints the CLOCK_MONOTONIC time at which the window's first frame is painted, as
// "first-frame SECONDS", and ends the program. The benchmark's driver compares it with the
// time at which it started the process.
class FirstFrameStamp : public QObject {
public:
    explicit FirstFrameStamp(QWidget *window) : window(window) { window->installEventFilter(this); }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!painted && watched == window && event->type() == QEvent::Paint) {
            painted = true;
            // The window's children are painted in the same pass, after the window itself,
            // and the pass ends with the frame going to the screen; a queued call runs once
            // all of that is over.
            QMetaObject::invokeMethod(
                this,
                [] {
                    timespec now{};
                    clock_gettime(CLOCK_MONOTONIC, &now);
                    std::printf("first-frame %lld.%09ld\n", static_cast<long long>(now.tv_sec),
                                now.tv_nsec);
                    std::fflush(stdout);
                    QCoreApplication::exit(0);
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    QWidget *window;
    bool painted = false;
};
