#pragma once

// Form1 in the browser: the window, written into the page by the build (make_page.cpp), wired
// to the checks: its buttons run them and show their boxes as modal dialogs, one after another.

namespace web {

// Wires the window's buttons, keys and error box to the C++, and then says the window is no
// longer busy. The page's listeners call back into the C++ for as long as the page is open.
void wireForm1();

} // namespace web
