#pragma once

#include "handles.h"

#include <windows.h>

// The background photograph is a JPEG file among the program's resources. Windows' own WIC
// JPEG decoder reads it, scaled to the size asked for if needed, and keeps the section of it
// given (in the pixels of that size: the part the window shows) in a 24-bit bitmap of the
// section's size, as the decoder hands the pixels out. A null bitmap if it cannot be decoded; the
// window then shows the dialog colour.
win32::Bitmap decodePhotograph(HINSTANCE instance, const wchar_t *resourceName, SIZE size,
                               RECT section);

// The photograph decoded on a thread of its own while the window and its controls are made,
// so that the first frame waits for it only as long as the decoding takes beyond them.
class PhotographDecoding {
public:
    PhotographDecoding(HINSTANCE instance, const wchar_t *resourceName, SIZE size, RECT section);
    ~PhotographDecoding();
    PhotographDecoding(const PhotographDecoding &) = delete;
    PhotographDecoding &operator=(const PhotographDecoding &) = delete;

    bool isOf(const wchar_t *resourceName, SIZE size, RECT section) const;
    // The bitmap, once the thread has decoded it, or decoded here where no thread could be
    // started. Taken once.
    win32::Bitmap take();

private:
    static DWORD WINAPI decode(void *decoding);

    HINSTANCE instance;
    const wchar_t *resourceName;
    SIZE size;
    RECT section;
    win32::Bitmap bitmap;
    win32::Handle thread;
};
