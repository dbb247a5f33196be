// Stores the part of the photograph the Windows program shows at a density, decoded as the
// program decodes it (photograph.cpp's decodeJpeg: WIC's JPEG decoder, 24-bit BGR), in the form
// the program reads among its resources (photograph.h's StoredSection). Run under Wine by
// tools/store_shown_photograph.py, so that the pixels are those of Wine's decoder, which the
// screenshots show; the same JPEG file gives the same bytes on every run.
//
//     store_shown_photograph.exe DPI JPEG OUTPUT

#include "photograph.h"
#include "photograph_place.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <vector>

namespace {

std::vector<BYTE> readFile(const wchar_t *path)
{
    std::vector<BYTE> bytes;
    if (FILE *file = _wfopen(path, L"rb")) {
        BYTE buffer[65536];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            bytes.insert(bytes.end(), buffer, buffer + got);
        std::fclose(file);
    }
    return bytes;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    if (argc != 4) {
        std::fputws(L"usage: store_shown_photograph DPI JPEG OUTPUT\n", stderr);
        return 2;
    }
    const int dpi = std::wcstol(argv[1], nullptr, 10);
    const std::vector<BYTE> jpeg = readFile(argv[2]);
    const StoredSection header{photograph_place::sizeAt(dpi), photograph_place::shownAt(dpi)};
    const LONG width = header.section.right - header.section.left;
    const LONG height = header.section.bottom - header.section.top;

    const win32::ComApartment com(COINIT_MULTITHREADED);
    const win32::Bitmap decoded =
        jpeg.empty() ? nullptr
                     : decodeJpeg(jpeg.data(), DWORD(jpeg.size()), header.size, header.section);
    DIBSECTION pixels{};
    if (!decoded || GetObjectW(decoded.get(), sizeof pixels, &pixels) != sizeof pixels) {
        std::fwprintf(stderr, L"%ls cannot be decoded\n", argv[2]);
        return 1;
    }

    // Every field written, none left to the decoder, so that the file is the same each time.
    BITMAPINFOHEADER format{};
    format.biSize = sizeof format;
    format.biWidth = width;
    format.biHeight = -height; // top row first, as the decoder hands the rows out
    format.biPlanes = 1;
    format.biBitCount = 24;
    format.biCompression = BI_RGB;
    format.biSizeImage = DWORD(rowBytesOf(width) * height);

    FILE *const output = _wfopen(argv[3], L"wb");
    const bool written = output && std::fwrite(&header, sizeof header, 1, output) == 1 &&
                         std::fwrite(&format, sizeof format, 1, output) == 1 &&
                         std::fwrite(pixels.dsBm.bmBits, format.biSizeImage, 1, output) == 1;
    if (output && std::fclose(output) != 0)
        return 1;
    return written ? 0 : 1;
}
