#pragma once

// Form1 in the browser: the page's elements made from the window's description, the checks
// run by its buttons and their boxes shown as modal dialogs, one after another.

namespace web {

// Makes the window, its controls and the error box in the page, and gives the first field the
// focus. The page's listeners call back into the C++ for as long as the page is open.
void makeForm1();

} // namespace web
