// Stands in for Windows' uiautomationcore.dll in the Wine tests, whose own has no
// UiaRaiseNotificationEvent: it records each notification the program raises as one line,
//
//     WINDOW<tab>DISPLAY STRING<tab>ACTIVITY ID<tab>KIND<tab>PROCESSING
//
// (the window as a decimal handle, UTF-8), appended to the file that the environment variable
// VORELAN_TEST_NOTIFICATIONS names. test_under_wine.py puts it into the prefix's system folder.

#include <windows.h>

#include <oleauto.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace {

// Asked for by the recorder only: it tells its own host providers from any other object.
constexpr GUID recorderProvider{
    0x3a1f5c2e, 0x7b4d, 0x4e61, {0x9c, 0x2a, 0x5d, 0x8e, 0x41, 0x07, 0xb3, 0x96}};

// The element of a window, as UiaHostProviderFromHwnd hands it out: it remembers the window.
class HostProvider final : public IUnknown {
public:
    explicit HostProvider(HWND window) : window(window) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID requested, void **object) override
    {
        if (!object)
            return E_POINTER;
        *object = requested == IID_IUnknown || requested == recorderProvider ? this : nullptr;
        if (!*object)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --references;
        if (left == 0)
            delete this;
        return left;
    }

    const HWND window;

private:
    ~HostProvider() = default;
    std::atomic<ULONG> references{1};
};

std::string utf8(const wchar_t *text, int length)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string converted(std::size_t(size > 0 ? size : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, converted.data(), size, nullptr, nullptr);
    return converted;
}

std::string utf8(BSTR text)
{
    return text ? utf8(text, int(SysStringLen(text))) : std::string("(null)");
}

HRESULT append(const std::string &line)
{
    wchar_t path[MAX_PATH] = {};
    if (!GetEnvironmentVariableW(L"VORELAN_TEST_NOTIFICATIONS", path, MAX_PATH))
        return E_FAIL;
    const HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return E_FAIL;
    DWORD written = 0;
    const BOOL done = WriteFile(file, line.data(), DWORD(line.size()), &written, nullptr);
    CloseHandle(file);
    return done && written == line.size() ? S_OK : E_FAIL;
}

} // namespace

extern "C" __declspec(dllexport) HRESULT WINAPI
    UiaHostProviderFromHwnd(HWND window, IUnknown **provider)
{
    if (!provider)
        return E_INVALIDARG;
    *provider = IsWindow(window) ? new HostProvider(window) : nullptr;
    return *provider ? S_OK : E_INVALIDARG;
}

extern "C" __declspec(dllexport) HRESULT WINAPI
    UiaRaiseNotificationEvent(IUnknown *provider, int kind, int processing, BSTR display,
                              BSTR activity)
{
    // Another element than one of ours is written as window 0, which no test expects.
    std::uintptr_t window = 0;
    HostProvider *own = nullptr;
    if (provider &&
        SUCCEEDED(provider->QueryInterface(recorderProvider, reinterpret_cast<void **>(&own)))) {
        window = reinterpret_cast<std::uintptr_t>(own->window);
        own->Release();
    }
    return append(std::to_string(window) + "\t" + utf8(display) + "\t" + utf8(activity) + "\t" +
                  std::to_string(kind) + "\t" + std::to_string(processing) + "\n");
}
