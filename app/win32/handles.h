#pragma once

#include <windows.h>

#include <objbase.h>

#include <memory>
#include <type_traits>

// Owners of the Windows handles the front-end creates, each released in one place.
namespace win32 {

struct GdiObjectDeleter {
    void operator()(HGDIOBJ object) const { DeleteObject(object); }
};
template <typename Handle>
using GdiObject = std::unique_ptr<std::remove_pointer_t<Handle>, GdiObjectDeleter>;
using Font = GdiObject<HFONT>;
using Bitmap = GdiObject<HBITMAP>;
using Brush = GdiObject<HBRUSH>;

struct HandleDeleter {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
// A kernel object's handle, such as a thread's.
using Handle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleDeleter>;

struct WindowDeleter {
    void operator()(HWND window) const { DestroyWindow(window); }
};
using Window = std::unique_ptr<std::remove_pointer_t<HWND>, WindowDeleter>;

// The screen's device context, for measuring text and reading the density.
class ScreenContext {
public:
    ScreenContext() : dc(GetDC(nullptr)) {}
    ~ScreenContext() { ReleaseDC(nullptr, dc); }
    ScreenContext(const ScreenContext &) = delete;
    ScreenContext &operator=(const ScreenContext &) = delete;
    HDC get() const { return dc; }

private:
    HDC dc;
};

// A memory device context with the bitmap selected into it while the object lives, to copy
// from or paint into; null where either is.
class MemoryContext {
public:
    explicit MemoryContext(HBITMAP bitmap)
        : dc(bitmap ? CreateCompatibleDC(nullptr) : nullptr),
          before(dc ? SelectObject(dc, bitmap) : nullptr)
    {
    }
    ~MemoryContext()
    {
        if (dc) {
            SelectObject(dc, before);
            DeleteDC(dc);
        }
    }
    MemoryContext(const MemoryContext &) = delete;
    MemoryContext &operator=(const MemoryContext &) = delete;
    HDC get() const { return dc; }

private:
    HDC dc;
    HGDIOBJ before;
};

// A COM interface pointer, released once.
template <typename Interface> class ComPtr {
public:
    ComPtr() = default;
    ~ComPtr() { reset(); }
    ComPtr(const ComPtr &) = delete;
    ComPtr &operator=(const ComPtr &) = delete;

    Interface *get() const { return pointer; }
    Interface *operator->() const { return pointer; }
    // For the functions that hand out a new pointer: the old one is released first.
    Interface **put()
    {
        reset();
        return &pointer;
    }

private:
    void reset()
    {
        if (pointer) {
            pointer->Release();
            pointer = nullptr;
        }
    }
    Interface *pointer = nullptr;
};

// COM on this thread while the object lives: WIC decodes the photograph through it. The
// window's thread is a single-threaded apartment, as its controls' accessible objects need.
class ComApartment {
public:
    explicit ComApartment(DWORD model = COINIT_APARTMENTTHREADED)
        : result(CoInitializeEx(nullptr, model))
    {
    }
    ~ComApartment()
    {
        if (SUCCEEDED(result))
            CoUninitialize();
    }
    ComApartment(const ComApartment &) = delete;
    ComApartment &operator=(const ComApartment &) = delete;

private:
    HRESULT result;
};

} // namespace win32
