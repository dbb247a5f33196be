#include "desktop.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#if defined(VORELAN_HAVE_XCB)
#include <fcntl.h>
#include <xcb/xcb.h>
#endif
#endif

namespace {

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)

// Ended at once, as Qt would end: the fontconfig thread may still be running.
[[noreturn]] void needADesktop(const QByteArray &why)
{
    std::fprintf(stderr, "%s needs a graphical desktop and %s\n",
                 qPrintable(QCoreApplication::applicationName()), why.constData());
    std::fflush(stderr);
    std::_Exit(EXIT_FAILURE);
}

QByteArray quoted(const QByteArray &text)
{
    return '"' + text + '"';
}

// One of Qt's options on the command line (-name or --name), else the environment variable.
QByteArray optionOrVariable(int argc, char **argv, const char *name, const char *variable)
{
    const QByteArray option = QByteArray("-") + name;
    for (int i = 1; i + 1 < argc; ++i) {
        if (option == argv[i] || '-' + option == argv[i])
            return argv[i + 1];
    }
    return qgetenv(variable);
}

// The X display Qt's xcb platform opens.
QByteArray x11Display(int argc, char **argv)
{
    return optionOrVariable(argc, argv, "display", "DISPLAY");
}

QByteArray waylandDisplay()
{
    const QByteArray display = qgetenv("WAYLAND_DISPLAY");
    return display.isEmpty() ? QByteArrayLiteral("wayland-0") : display;
}

#if defined(VORELAN_HAVE_XCB)

// Only a connection tells an X server that refuses the program from one that takes it. libxcb
// writes the server's refusal to stderr itself, so stderr points at /dev/null while it
// connects (a warning fontconfig's start-up thread wrote in that moment would go there too).
// The connection stays open until Qt has its own, for an X server that loses its last client
// starts afresh, or with -terminate ends.
class X11Probe {
public:
    bool reaches(const QByteArray &display)
    {
        if (connection) // named again, and found unreachable already
            return false;
        const int savedStderr = dup(STDERR_FILENO);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (savedStderr >= 0 && null >= 0)
            dup2(null, STDERR_FILENO);
        connection = xcb_connect(display.constData(), nullptr);
        if (savedStderr >= 0 && null >= 0)
            dup2(savedStderr, STDERR_FILENO);
        if (null >= 0)
            close(null);
        if (savedStderr >= 0)
            close(savedStderr);
        return xcb_connection_has_error(connection) == 0;
    }

    X11Probe() = default;
    X11Probe(const X11Probe &) = delete;
    X11Probe &operator=(const X11Probe &) = delete;
    ~X11Probe()
    {
        if (connection)
            xcb_disconnect(connection);
    }

private:
    xcb_connection_t *connection = nullptr;
};

#else

struct X11Probe {
    bool reaches(const QByteArray &) { return true; }
};

#endif

// The compositor's socket, where libwayland looks for it; connecting is all it takes.
bool waylandReachable()
{
    if (!qEnvironmentVariableIsEmpty("WAYLAND_SOCKET")) // a connection handed over, unread
        return true;
    QByteArray path = waylandDisplay();
    if (!path.startsWith('/')) {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        if (runtime.isEmpty())
            return false;
        path = runtime + '/' + path;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (std::size_t(path.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool reachable =
        ::connect(socket, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    close(socket);
    return reachable;
}

QByteArray platformName(const QByteArray &entry)
{
    return entry.split(':').constFirst().trimmed();
}

// Qt answers a display it cannot reach with advice to reinstall and an abort, and the libraries
// under it add complaints of their own, so the displays are tried first. Any other platform Qt
// reports on itself.
bool reachable(const QByteArray &platform, X11Probe &x11, int argc, char **argv)
{
    if (platform == "xcb") {
        const QByteArray display = x11Display(argc, argv);
        return !display.isEmpty() && x11.reaches(display);
    }
    if (platform.startsWith("wayland"))
        return waylandReachable();
    return true;
}

// Only X11 and Wayland can have been found unreachable.
QByteArray whatWasTried(const QByteArrayList &platforms, int argc, char **argv)
{
    QByteArrayList tried;
    for (const QByteArray &entry : platforms) {
        if (platformName(entry) == "xcb") {
            const QByteArray display = x11Display(argc, argv);
            tried << "the X11 display " +
                         (display.isEmpty() ? "(DISPLAY is not set)" : quoted(display));
        } else {
            tried << "the Wayland display " + quoted(waylandDisplay());
        }
    }
    const QByteArray last = tried.takeLast();
    return tried.isEmpty() ? last : tried.join(", ") + " and " + last;
}

#endif

} // namespace

std::unique_ptr<QApplication> openOnDesktop(int &argc, char **argv)
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    // The platforms named by the user (separated by ';', each perhaps with options after a ':').
    QByteArray platforms = optionOrVariable(argc, argv, "platform", "QT_QPA_PLATFORM");
    const bool chosenHere = platforms.isEmpty();
    if (chosenHere) {
        const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY");
        const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
        if (!x11 && !wayland)
            needADesktop("found none: neither DISPLAY nor WAYLAND_DISPLAY is set");
        // On a Wayland session Qt would go native, where the window can neither keep off the
        // task bar nor be centred; XWayland serves it as X11, with Wayland left in reserve.
        platforms = x11 ? (wayland ? "xcb;wayland" : "xcb") : "wayland";
    }
    const QByteArrayList entries = platforms.split(';');
    X11Probe x11;
    auto first = entries.cbegin();
    while (first != entries.cend() && !reachable(platformName(*first), x11, argc, argv))
        ++first;
    if (first == entries.cend())
        needADesktop("could not open one: tried " + whatWasTried(entries, argc, argv));
    if (chosenHere)
        qputenv("QT_QPA_PLATFORM", QByteArrayList(first, entries.cend()).join(';'));
#endif
    return std::make_unique<QApplication>(argc, argv);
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
