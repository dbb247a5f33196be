#pragma once

#include <memory>

class QApplication;

// Starts Qt on the user's desktop. On Linux the window goes through X11 wherever there is an X
// display, XWayland included, since only there can it keep off the task bar and be centred; on
// Wayland without XWayland it opens natively. The user's own QT_QPA_PLATFORM or -platform comes
// first. With no display to reach, the program says so in one line on stderr and ends with
// status 1.
std::unique_ptr<QApplication> openOnDesktop(int &argc, char **argv);

// Qt's own texts (a field's context menu, the buttons of a standard box) in the desktop's
// language, from Qt's translations; English where Qt has none. The program's own texts stay as
// they are. Call once, before the window is made.
void translateQtTexts();
