#include "form1.h"

// The runtime stays alive after main returns (emscripten's default): the page's events call
// the window's C++ from then on.
int main()
{
    web::wireForm1();
    return 0;
}
