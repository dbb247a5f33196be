#pragma once

#include "handles.h"

#include <windows.h>

// The part of the photograph the window shows at a density, ready to be copied into it:
// either a 24-bit bitmap that WIC decoded, or the same part stored already decoded among the
// program's resources, copied straight from them.
class Photograph {
public:
    Photograph() = default;
    explicit Photograph(win32::Bitmap decoded);
    Photograph(const BITMAPINFO *format, const void *rows);

    explicit operator bool() const { return decoded || rows; }
    // Copies all of it to the device context, its top left corner at that point.
    void copyTo(HDC dc, POINT corner, SIZE extent) const;

private:
    win32::Bitmap decoded;
    const BITMAPINFO *format = nullptr;
    const void *rows = nullptr;
};

// Where the photograph is used at the size of its JPEG file, the part shown is also stored
// decoded, as the resource "<name>_SHOWN" beside the JPEG "<name>": this header, which says
// which part of the photograph at which size it is, then that part as a packed DIB (its
// BITMAPINFOHEADER and its 24-bit rows, top row first, each of whole DWORDs). The window then
// needs no decoder at those densities.
struct StoredSection {
    SIZE size;
    RECT section;
};

// Bytes per row of a 24-bit DIB that many pixels wide.
constexpr LONG rowBytesOf(LONG width)
{
    return (width * 3 + 3) / 4 * 4;
}

// The photograph at that size, of which only the section given (in the pixels of that size:
// the part the window shows) is kept: the stored copy of it where there is one for exactly
// that size and section, otherwise decoded from the JPEG resource of that name. Empty if it
// cannot be decoded; the window then shows the dialog colour.
Photograph photographOf(HINSTANCE instance, const wchar_t *resourceName, SIZE size, RECT section);

// The stored copy of that section of the photograph at that size, if there is one.
Photograph storedPhotographOf(HINSTANCE instance, const wchar_t *resourceName, SIZE size,
                              RECT section);

// A JPEG file decoded by Windows' own WIC decoder, converted to 24-bit BGR and scaled to the
// size asked for, of which the section given is kept in a 24-bit bitmap of the section's size,
// as the decoder hands the pixels out. Null if it cannot be decoded.
win32::Bitmap decodeJpeg(const BYTE *jpeg, DWORD length, SIZE size, RECT section);
