#include "desktop.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#if defined(Q_OS_LINUX)
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

// Qt answers a windowing system it cannot reach with advice to reinstall and an abort. While
// it connects, its messages are held back: once it is connected they go out as usual; if it
// fails, one line saying what was tried takes their place and the program ends. Some of the
// libraries under Qt (Xlib, libwayland) write their failures straight to stderr, so that is held
// back too, in a scratch file.
struct HeldMessage {
    QtMsgType type;
    QByteArray file;
    int line;
    QByteArray function;
    QByteArray category;
    QString text;
};

struct Connecting {
    std::mutex mutex;
    bool holding = false;
    QtMessageHandler previous = nullptr;
    QByteArray failure;
    std::vector<HeldMessage> held;
    int stderrCopy = -1; // the real stderr while it is held
    int scratch = -1;
};

Connecting &connecting()
{
    static Connecting state;
    return state;
}

const char *orNull(const QByteArray &text)
{
    return text.isNull() ? nullptr : text.constData();
}

#if defined(Q_OS_LINUX)

void holdStderr(Connecting &state)
{
    std::fflush(stderr);
    state.scratch = memfd_create("stderr", MFD_CLOEXEC);
    if (state.scratch < 0)
        return;
    state.stderrCopy = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    if (state.stderrCopy >= 0 && dup2(state.scratch, STDERR_FILENO) >= 0)
        return;
    if (state.stderrCopy >= 0)
        close(state.stderrCopy);
    close(state.scratch);
    state.stderrCopy = state.scratch = -1;
}

void giveStderrBack(Connecting &state)
{
    if (state.scratch < 0)
        return;
    std::fflush(stderr);
    dup2(state.stderrCopy, STDERR_FILENO);
    close(state.stderrCopy);
    state.stderrCopy = -1;
}

// What the libraries wrote while it was held, after a successful start.
void passOnHeldStderr(Connecting &state)
{
    if (state.scratch < 0)
        return;
    char buffer[4096];
    ssize_t length = 0;
    lseek(state.scratch, 0, SEEK_SET);
    while ((length = read(state.scratch, buffer, sizeof buffer)) > 0) {
        if (write(STDERR_FILENO, buffer, std::size_t(length)) != length)
            break;
    }
    close(state.scratch);
    state.scratch = -1;
}

#else // elsewhere the libraries under Qt report through Qt

void holdStderr(Connecting &) {}
void giveStderrBack(Connecting &) {}
void passOnHeldStderr(Connecting &) {}

#endif

void holdWhileConnecting(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    Connecting &state = connecting();
    std::unique_lock lock(state.mutex);
    if (!state.holding) { // another thread's message, just as the holding ended
        lock.unlock();
        state.previous(type, context, text);
        return;
    }
    if (type == QtFatalMsg) {
        giveStderrBack(state);
        std::fprintf(stderr, "%s\n", state.failure.constData());
        std::fflush(stderr);
        std::_Exit(EXIT_FAILURE); // the half-made application must not be torn down
    }
    state.held.push_back(
        {type, context.file, context.line, context.function, context.category, text});
}

void startHolding(QByteArray failure)
{
    Connecting &state = connecting();
    const std::lock_guard lock(state.mutex);
    state.failure = std::move(failure);
    state.holding = true;
    holdStderr(state);
    state.previous = qInstallMessageHandler(holdWhileConnecting);
}

void stopHolding()
{
    Connecting &state = connecting();
    std::vector<HeldMessage> held;
    {
        const std::lock_guard lock(state.mutex);
        state.holding = false;
        held.swap(state.held);
        qInstallMessageHandler(state.previous);
        giveStderrBack(state);
        passOnHeldStderr(state);
    }
    for (const HeldMessage &message : held) {
        const QMessageLogContext context(orNull(message.file), message.line,
                                         orNull(message.function), orNull(message.category));
        qt_message_output(message.type, context, message.text);
    }
}

QByteArray quoted(const QByteArray &text)
{
    return '"' + text + '"';
}

// The platform the user named: on the command line, which Qt puts first, or in QT_QPA_PLATFORM.
QByteArray platformOfTheUser(int argc, char **argv)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], "-platform") == 0 || qstrcmp(argv[i], "--platform") == 0)
            return argv[i + 1];
    }
    return qgetenv("QT_QPA_PLATFORM");
}

// The line that replaces Qt's messages when none of the platforms (separated by ';', each
// perhaps with options after a ':') could be started.
QByteArray failureLine(const QByteArray &platforms)
{
    QByteArrayList tried;
    for (const QByteArray &entry : platforms.split(';')) {
        const QByteArray platform = entry.split(':').constFirst().trimmed();
        if (platform == "xcb") {
            const QByteArray display = qgetenv("DISPLAY");
            tried << "the X11 display " +
                         (display.isEmpty() ? "(DISPLAY is not set)" : quoted(display));
        } else if (platform.startsWith("wayland")) {
            const QByteArray display = qgetenv("WAYLAND_DISPLAY");
            tried << "the Wayland display " + quoted(display.isEmpty() ? "wayland-0" : display);
        } else {
            tried << "Qt's " + quoted(platform) + " platform";
        }
    }
    const QByteArray last = tried.takeLast();
    const QByteArray all = tried.isEmpty() ? last : tried.join(", ") + " and " + last;
    return QCoreApplication::applicationName().toUtf8() +
           " needs a graphical desktop and could not open one: tried " + all;
}

} // namespace

std::unique_ptr<QApplication> openOnDesktop(int &argc, char **argv)
{
    QByteArray platforms = platformOfTheUser(argc, argv);
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    if (platforms.isEmpty()) {
        const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY");
        const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
        if (!x11 && !wayland) {
            std::fprintf(stderr,
                         "%s needs a graphical desktop and found none: neither DISPLAY nor "
                         "WAYLAND_DISPLAY is set\n",
                         qPrintable(QCoreApplication::applicationName()));
            // Ended at once, as when Qt cannot connect: a start-up thread may still be running.
            std::fflush(stderr);
            std::_Exit(EXIT_FAILURE);
        }
        // On a Wayland session Qt would go native, where the window can neither keep off the
        // task bar nor be centred; XWayland serves it as X11, with Wayland left in reserve.
        platforms = x11 ? (wayland ? "xcb;wayland" : "xcb") : "wayland";
        qputenv("QT_QPA_PLATFORM", platforms);
    }
#endif
    if (platforms.isEmpty())
        return std::make_unique<QApplication>(argc, argv);
    startHolding(failureLine(platforms));
    auto application = std::make_unique<QApplication>(argc, argv);
    stopHolding();
    return application;
}

void translateQtTexts()
{
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(QLocale::system(), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}
