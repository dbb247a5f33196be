#pragma once

#include "handles.h"

#include <windows.h>

// The background photograph is a JPEG file among the program's resources. Windows' own WIC
// JPEG decoder reads it into a 32-bit bitmap of the size asked for, scaling it if needed.
// A null bitmap if it cannot be decoded; the window then shows the dialog colour.
win32::Bitmap decodePhotograph(HINSTANCE instance, const wchar_t *resourceName, SIZE size);
