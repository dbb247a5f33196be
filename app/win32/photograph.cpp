#include "photograph.h"

#include <wincodec.h>

#include <cwchar>
#include <utility>

win32::Bitmap decodePhotograph(HINSTANCE instance, const wchar_t *resourceName, SIZE size)
{
    const HRSRC resource = FindResourceW(instance, resourceName, RT_RCDATA);
    const HGLOBAL loaded = resource ? LoadResource(instance, resource) : nullptr;
    auto *const jpeg = loaded ? static_cast<BYTE *>(LockResource(loaded)) : nullptr;
    if (!jpeg)
        return {};

    win32::ComPtr<IWICImagingFactory> factory;
    win32::ComPtr<IWICStream> stream;
    win32::ComPtr<IWICBitmapDecoder> decoder;
    win32::ComPtr<IWICBitmapFrameDecode> frame;
    win32::ComPtr<IWICFormatConverter> converter;
    win32::ComPtr<IWICBitmapScaler> scaler;
    HRESULT result = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_PPV_ARGS(factory.put()));
    if (SUCCEEDED(result))
        result = factory->CreateStream(stream.put());
    if (SUCCEEDED(result))
        result = stream->InitializeFromMemory(jpeg, SizeofResource(instance, resource));
    if (SUCCEEDED(result))
        result = factory->CreateDecoder(GUID_ContainerFormatJpeg, nullptr, decoder.put());
    if (SUCCEEDED(result))
        result = decoder->Initialize(stream.get(), WICDecodeMetadataCacheOnDemand);
    if (SUCCEEDED(result))
        result = decoder->GetFrame(0, frame.put());
    if (SUCCEEDED(result))
        result = factory->CreateFormatConverter(converter.put());
    if (SUCCEEDED(result)) {
        result =
            converter->Initialize(frame.get(), GUID_WICPixelFormat32bppBGR, WICBitmapDitherTypeNone,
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

    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = size.cx;
    format.bmiHeader.biHeight = -size.cy; // top row first, as WIC hands the rows out
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    void *pixels = nullptr;
    win32::Bitmap bitmap(CreateDIBSection(nullptr, &format, DIB_RGB_COLORS, &pixels, nullptr, 0));
    if (!bitmap)
        return {};
    const UINT stride = UINT(size.cx) * 4;
    if (FAILED(scaler->CopyPixels(nullptr, stride, stride * UINT(size.cy),
                                  static_cast<BYTE *>(pixels))))
        return {};
    return bitmap;
}

PhotographDecoding::PhotographDecoding(HINSTANCE instance, const wchar_t *resourceName, SIZE size)
    : instance(instance), resourceName(resourceName), size(size),
      thread(CreateThread(nullptr, 0, decode, this, 0, nullptr))
{
}

PhotographDecoding::~PhotographDecoding()
{
    if (thread)
        WaitForSingleObject(thread.get(), INFINITE);
}

bool PhotographDecoding::isOf(const wchar_t *name, SIZE wanted) const
{
    return std::wcscmp(name, resourceName) == 0 && wanted.cx == size.cx && wanted.cy == size.cy;
}

win32::Bitmap PhotographDecoding::take()
{
    if (!thread)
        return decodePhotograph(instance, resourceName, size); // no thread could be started
    WaitForSingleObject(thread.get(), INFINITE);
    thread.reset();
    return std::move(bitmap);
}

// WIC's objects take any apartment; this thread's is a multithreaded one of its own.
DWORD WINAPI PhotographDecoding::decode(void *decoding)
{
    auto *const self = static_cast<PhotographDecoding *>(decoding);
    const win32::ComApartment com(COINIT_MULTITHREADED);
    self->bitmap = decodePhotograph(self->instance, self->resourceName, self->size);
    return 0;
}
