#include "photograph.h"

#include "system_functions.h"

#include <wincodec.h>

#include <cwchar>
#include <utility>

namespace {

// windowscodecs.dll, loaded by the program itself and unloaded once the photograph is decoded:
// with it go the DLLs it brought in (oleaut32, propsys, shcore, shlwapi), about 2 MiB that the
// window never needs again. Through COM (CoCreateInstance) it would stay loaded until the
// program ends. Declared before every WIC object, so that it goes after them.
class CodecLibrary {
public:
    CodecLibrary() : module(win32::systemLibrary(L"windowscodecs.dll")) {}
    ~CodecLibrary()
    {
        if (module)
            FreeLibrary(module);
    }
    CodecLibrary(const CodecLibrary &) = delete;
    CodecLibrary &operator=(const CodecLibrary &) = delete;

    // A new object of the DLL's class, as COM would make it, without COM's list of loaded DLLs.
    template <typename Interface> HRESULT create(REFCLSID classId, Interface **object) const
    {
        using GetClassObject = HRESULT(WINAPI *)(REFCLSID, REFIID, void **);
        const auto getClassObject = win32::lookUp<GetClassObject>(module, "DllGetClassObject");
        if (!getClassObject)
            return E_NOINTERFACE;
        win32::ComPtr<IClassFactory> classFactory;
        HRESULT result = getClassObject(classId, IID_IClassFactory,
                                        reinterpret_cast<void **>(classFactory.put()));
        if (SUCCEEDED(result))
            result = classFactory->CreateInstance(nullptr, __uuidof(Interface),
                                                  reinterpret_cast<void **>(object));
        return result;
    }

private:
    HMODULE module;
};

} // namespace

win32::Bitmap decodePhotograph(HINSTANCE instance, const wchar_t *resourceName, SIZE size,
                               RECT section)
{
    const HRSRC resource = FindResourceW(instance, resourceName, RT_RCDATA);
    const HGLOBAL loaded = resource ? LoadResource(instance, resource) : nullptr;
    auto *const jpeg = loaded ? static_cast<BYTE *>(LockResource(loaded)) : nullptr;
    if (!jpeg)
        return {};

    const CodecLibrary codecs;
    win32::ComPtr<IWICImagingFactory> factory;
    win32::ComPtr<IWICStream> stream;
    win32::ComPtr<IWICBitmapDecoder> decoder;
    win32::ComPtr<IWICBitmapFrameDecode> frame;
    win32::ComPtr<IWICFormatConverter> converter;
    win32::ComPtr<IWICBitmapScaler> scaler;
    HRESULT result = codecs.create(CLSID_WICImagingFactory, factory.put());
    if (SUCCEEDED(result))
        result = factory->CreateStream(stream.put());
    if (SUCCEEDED(result))
        result = stream->InitializeFromMemory(jpeg, SizeofResource(instance, resource));
    if (SUCCEEDED(result))
        result = codecs.create(CLSID_WICJpegDecoder, decoder.put());
    if (SUCCEEDED(result))
        result = decoder->Initialize(stream.get(), WICDecodeMetadataCacheOnDemand);
    if (SUCCEEDED(result))
        result = decoder->GetFrame(0, frame.put());
    if (SUCCEEDED(result))
        result = factory->CreateFormatConverter(converter.put());
    if (SUCCEEDED(result)) {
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
    win32::Bitmap bitmap(CreateDIBSection(nullptr, &format, DIB_RGB_COLORS, &pixels, nullptr, 0));
    if (!bitmap)
        return {};
    const UINT stride = (UINT(kept.Width) * 3 + 3) / 4 * 4; // rows of whole DWORDs
    if (FAILED(scaler->CopyPixels(&kept, stride, stride * UINT(kept.Height),
                                  static_cast<BYTE *>(pixels))))
        return {};
    return bitmap;
}

PhotographDecoding::PhotographDecoding(HINSTANCE instance, const wchar_t *resourceName, SIZE size,
                                       RECT section)
    : instance(instance), resourceName(resourceName), size(size), section(section),
      thread(CreateThread(nullptr, 0, decode, this, 0, nullptr))
{
}

PhotographDecoding::~PhotographDecoding()
{
    if (thread)
        WaitForSingleObject(thread.get(), INFINITE);
}

bool PhotographDecoding::isOf(const wchar_t *name, SIZE wanted, RECT kept) const
{
    return std::wcscmp(name, resourceName) == 0 && wanted.cx == size.cx && wanted.cy == size.cy &&
           EqualRect(&kept, &section);
}

win32::Bitmap PhotographDecoding::take()
{
    if (!thread)
        return decodePhotograph(instance, resourceName, size, section); // no thread started
    WaitForSingleObject(thread.get(), INFINITE);
    thread.reset();
    return std::move(bitmap);
}

// WIC's objects take any apartment; this thread's is a multithreaded one of its own.
DWORD WINAPI PhotographDecoding::decode(void *decoding)
{
    auto *const self = static_cast<PhotographDecoding *>(decoding);
    const win32::ComApartment com(COINIT_MULTITHREADED);
    self->bitmap = decodePhotograph(self->instance, self->resourceName, self->size, self->section);
    return 0;
}
