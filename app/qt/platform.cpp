#include "platform.h"

#include <QGuiApplication>
#include <QWidget>

#if defined(Q_OS_WIN)
#include <windows.h>
#elif defined(VORELAN_HAVE_XCB)
#include <xcb/xcb.h>
#endif

namespace platform {

#if defined(Q_OS_WIN)

// Windows lists every unowned top-level window in the task bar; an owned one it leaves
// out. The owner is an invisible window that lives as long as the window it owns. Qt is
// not told of it, so closing the window still ends the program.
void keepOffTaskbar(QWidget *window)
{
    auto *owner = new QWidget;
    QObject::connect(window, &QObject::destroyed, [owner] { delete owner; });
    SetWindowLongPtrW(reinterpret_cast<HWND>(window->winId()), GWLP_HWNDPARENT,
                      reinterpret_cast<LONG_PTR>(owner->winId()));
}

#elif defined(VORELAN_HAVE_XCB)

namespace {

xcb_intern_atom_cookie_t askForAtom(xcb_connection_t *connection, const char *name)
{
    return xcb_intern_atom(connection, 0, uint16_t(qstrlen(name)), name);
}

xcb_atom_t atomOf(xcb_connection_t *connection, xcb_intern_atom_cookie_t cookie)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return atom;
}

} // namespace

// X11 window managers and task bars honour _NET_WM_STATE_SKIP_TASKBAR when the window
// carries it as it is mapped; Qt keeps the states it finds there and adds its own.
void keepOffTaskbar(QWidget *window)
{
    // Only a window of the xcb platform has X11 properties: Wayland and the offscreen
    // platform have no task-bar state to set (offscreen answers as an X11 application,
    // but without a connection).
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    // Both questions go out before the first answer is awaited: one round trip, not two.
    const xcb_intern_atom_cookie_t stateCookie = askForAtom(connection, "_NET_WM_STATE");
    const xcb_intern_atom_cookie_t skipTaskbarCookie =
        askForAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR");
    const xcb_atom_t state = atomOf(connection, stateCookie);
    const xcb_atom_t skipTaskbar = atomOf(connection, skipTaskbarCookie);
    if (state == XCB_ATOM_NONE || skipTaskbar == XCB_ATOM_NONE)
        return;
    xcb_change_property(connection, XCB_PROP_MODE_APPEND, xcb_window_t(window->winId()), state,
                        XCB_ATOM_ATOM, 32, 1, &skipTaskbar);
    xcb_flush(connection);
}

#else

void keepOffTaskbar(QWidget *) {}

#endif

} // namespace platform
