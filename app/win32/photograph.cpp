/*
 * Supplies the pixels for one section of the scaled photograph and draws them. A request first
 * tries the copy stored already decoded, which is accepted only on an exact match, and otherwise
 * runs the JPEG through a chain of WIC objects into a new bitmap. The result holds either borrowed
 * pointers into the resource or a bitmap it owns, and drawing picks the path by which one is set.
 * Decoding needs COM started on the calling thread, while the stored copy does not. Failures come
 * back as an empty result, never as an exception or message.
 */
#include "photograph.h"

#include <wincodec.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <utility>

namespace {

// WIC's DLLs (windowscodecs.dll and what it brings in: oleaut32, propsys, shcore, shlwapi, about
// 2 MiB) are needed only while the photograph is decoded; COM is asked to unload them once every
// WIC object is released. Declared before every WIC object, so that it goes after them.
struct UnusedLibrariesFreed {
    UnusedLibrariesFreed() = default;
    UnusedLibrariesFreed(const UnusedLibrariesFreed &) = delete;
    UnusedLibrariesFreed &operator=(const UnusedLibrariesFreed &) = delete;
    ~UnusedLibrariesFreed() { CoFreeUnusedLibrariesEx(0, 0); }
};

// A resource's bytes, which stay mapped as long as the program runs; null if it has none.
const BYTE *resourceBytes(HINSTANCE instance, const wchar_t *name, DWORD &length)
{
    // A failed step leaves the later ones unrun and the length at 0, so a caller that checks the
    // length also rejects a resource that was not found.
    const HRSRC resource = FindResourceW(instance, name, RT_RCDATA);
    const HGLOBAL loaded = resource ? LoadResource(instance, resource) : nullptr;
    length = loaded ? SizeofResource(instance, resource) : 0;
    return loaded ? static_cast<const BYTE *>(LockResource(loaded)) : nullptr;
}

} // namespace

// Inside the parentheses the name means the parameter, so ownership of the bitmap moves into the
// member.
Photograph::Photograph(win32::Bitmap decoded) : decoded(std::move(decoded)) {}

// Both pointers are borrowed: they must stay valid as long as this object, which holds for
// resource bytes.
Photograph::Photograph(const BITMAPINFO *format, const void *rows) : format(format), rows(rows) {}

void Photograph::copyTo(HDC dc, POINT corner, SIZE extent) const
{
    if (rows) {
        // The extent must be that of the stored section, since its height is also the number of
        // rows read from memory.
        SetDIBitsToDevice(dc, corner.x, corner.y, DWORD(extent.cx), DWORD(extent.cy), 0, 0, 0,
                          UINT(extent.cy), rows, format, DIB_RGB_COLORS);
        return;
    }
    // An empty photograph gives a null context here, so nothing is drawn.
    const win32::MemoryContext from(decoded.get());
    if (from.get())
        BitBlt(dc, corner.x, corner.y, extent.cx, extent.cy, from.get(), 0, 0, SRCCOPY);
}

Photograph storedPhotographOf(HINSTANCE instance, const wchar_t *resourceName, SIZE size,
                              RECT section)
{
    const std::wstring name = std::wstring(resourceName) + L"_SHOWN";
    DWORD length = 0;
    const BYTE *const stored = resourceBytes(instance, name.c_str(), length);
    const LONG width = section.right - section.left, height = section.bottom - section.top;
    // Rows are padded to whole DWORDs: 101 pixels take 303 bytes, rounded up to 304. The exact
    // length test below keeps the headers and all rows inside the resource before any of them is
    // read.
    const DWORD rowsLength = DWORD(rowBytesOf(width) * height);
    if (!stored || length != sizeof(StoredSection) + sizeof(BITMAPINFOHEADER) + rowsLength)
        return {};
    StoredSection header{};
    std::memcpy(&header, stored, sizeof header);
    // Only the header part of BITMAPINFO is stored; the rows follow at once, as 24-bit BI_RGB
    // pixels need no colour table.
    const auto *const format = reinterpret_cast<const BITMAPINFO *>(stored + sizeof header);
    const BITMAPINFOHEADER &dib = format->bmiHeader;
    // Only a copy of exactly this part at exactly this size will do.
    if (header.size.cx != size.cx || header.size.cy != size.cy ||
        !EqualRect(&header.section, &section) || dib.biSize != sizeof dib || dib.biWidth != width ||
        dib.biHeight != -height || dib.biPlanes != 1 || dib.biBitCount != 24 ||
        dib.biCompression != BI_RGB)
        return {};
    return {format, stored + sizeof header + sizeof dib};
}

Photograph photographOf(HINSTANCE instance, const wchar_t *resourceName, SIZE size, RECT section)
{
    if (Photograph stored = storedPhotographOf(instance, resourceName, size, section))
        return stored;
    DWORD length = 0;
    const BYTE *const jpeg = resourceBytes(instance, resourceName, length);
    return jpeg ? Photograph(decodeJpeg(jpeg, length, size, section)) : Photograph();
}

win32::Bitmap decodeJpeg(const BYTE *jpeg, DWORD length, SIZE size, RECT section)
{
    const UnusedLibrariesFreed unloadedAfterwards;
    win32::ComPtr<IWICImagingFactory> factory;
    win32::ComPtr<IWICStream> stream;
    win32::ComPtr<IWICBitmapDecoder> decoder;
    win32::ComPtr<IWICBitmapFrameDecode> frame;
    win32::ComPtr<IWICFormatConverter> converter;
    win32::ComPtr<IWICBitmapScaler> scaler;
    // Each later step runs only if those before it succeeded, so the first failure is carried down
    // to the single check after the chain.
    HRESULT result =
        CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                         IID_IWICImagingFactory, reinterpret_cast<void **>(factory.put()));
    if (SUCCEEDED(result))
        result = factory->CreateStream(stream.put());
    if (SUCCEEDED(result))
        result = stream->InitializeFromMemory(const_cast<BYTE *>(jpeg), length);
    if (SUCCEEDED(result))
        result = factory->CreateDecoder(GUID_ContainerFormatJpeg, nullptr, decoder.put());
    if (SUCCEEDED(result))
        result = decoder->Initialize(stream.get(), WICDecodeMetadataCacheOnDemand);
    if (SUCCEEDED(result))
        result = decoder->GetFrame(0, frame.put());
    if (SUCCEEDED(result))
        result = factory->CreateFormatConverter(converter.put());
    if (SUCCEEDED(result)) {
        // Converting before scaling gives the scaler 24-bit BGR input, and it hands out the same
        // format, which the bitmap below expects.
        result =
            converter->Initialize(frame.get(), GUID_WICPixelFormat24bppBGR, WICBitmapDitherTypeNone,
                                  nullptr, 0.0, WICBitmapPaletteTypeCustom);
    }
    if (SUCCEEDED(result))
        result = factory->CreateBitmapScaler(scaler.put());
    if (SUCCEEDED(result)) {
        result = scaler->Initialize(converter.get(), UINT(size.cx), UINT(size.cy),
                                    WICBitmapInterpolationModeFant);
    }
    if (FAILED(result))
        return {};

    // Only the section's rows and columns are scaled and converted.
    const WICRect kept{section.left, section.top, section.right - section.left,
                       section.bottom - section.top};
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = kept.Width;
    format.bmiHeader.biHeight = -kept.Height; // top row first, as WIC hands the rows out
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 24;
    format.bmiHeader.biCompression = BI_RGB;
    void *pixels = nullptr;
    // The pixel memory belongs to the bitmap, so an early return frees both.
    win32::Bitmap bitmap(CreateDIBSection(nullptr, &format, DIB_RGB_COLORS, &pixels, nullptr, 0));
    if (!bitmap)
        return {};
    const UINT stride = UINT(rowBytesOf(kept.Width));
    // This call pulls the pixels through the whole chain, so a damaged JPEG may fail only here.
    if (FAILED(scaler->CopyPixels(&kept, stride, stride * UINT(kept.Height),
                                  static_cast<BYTE *>(pixels))))
        return {};
    return bitmap;
}
