#pragma once

class QWidget;

// What the window needs from the windowing system beyond what Qt offers on every platform.
namespace platform {

// The window gets no entry of its own in the desktop's task bar. Call before the window
// is shown: window managers read the request when the window is mapped.
void keepOffTaskbar(QWidget *window);

} // namespace platform
