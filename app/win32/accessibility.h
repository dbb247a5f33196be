#pragma once

#include "form1_description.h"

#include <windows.h>

#include <string_view>

// What screen readers get from the window beyond what the desktop's controls give by
// themselves: each control's accessible name as in the Qt window, and the verdicts raised as
// they are written.
namespace accessibility {

// The control takes its row's accessibleName through MSAA, and so through UI Automation's bridge
// to it, instead of the text of the static before it. The row is one of form1::controls, which
// last as long as the program; a row without an accessible name keeps its caption.
void name(HWND control, const form1::Control &row);

// A polite live region: screen readers read a new verdict once they are done speaking. The
// field is annotated as one when a client first asks it for an accessible object.
void makeLiveRegion(HWND field);

// Raises the verdict just written into the live region: its live-region event, and a UI
// Automation notification with the verdict where Windows has them (Windows 10 1709 on).
void announce(HWND field, std::u16string_view verdict);

} // namespace accessibility
