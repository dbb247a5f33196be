#include "accessibility.h"

#include "handles.h"
#include "system_functions.h"

#include <oleacc.h>
#include <uiautomationcore.h>

#include <array>
#include <atomic>
#include <utility>

namespace {

// MinGW's liboleacc.a makes IID_IAccessible an import of the DLL rather than the GUID, and its
// headers have no LiveSetting property, so both are written out here.
constexpr GUID accessibleInterface{
    0x618736e0, 0x3c3d, 0x11cf, {0x81, 0x0c, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
constexpr GUID liveSettingProperty{
    0xc12bcd8e, 0x2a8e, 0x4950, {0x8a, 0xe7, 0x36, 0x25, 0x11, 0x1d, 0x58, 0xeb}};
constexpr LONG politeLiveSetting = 1;

#ifndef VORELAN_HEADERS_DECLARE_UIA_NOTIFICATIONS
// From UI Automation's API of Windows 10 1709, for MinGW-w64 headers that do not have it.
enum NotificationKind { NotificationKind_ActionCompleted = 2 };
enum NotificationProcessing { NotificationProcessing_MostRecent = 3 };
#endif
using UiaHostProviderFromHwndFunction = HRESULT(WINAPI *)(HWND, IRawElementProviderSimple **);
using UiaRaiseNotificationEventFunction = HRESULT(WINAPI *)(IRawElementProviderSimple *,
                                                            NotificationKind,
                                                            NotificationProcessing, BSTR, BSTR);
constexpr char16_t verdictActivity[] = u"Vorelan.Verdict";

using win32::lookUp;
using win32::systemLibrary;

// The BSTR functions, looked up rather than imported, so that the program imports no DLL more
// than it needs; oleacc.dll uses oleaut32.dll itself.
struct OleAutomation {
    decltype(&SysAllocStringLen) allocate;
    decltype(&SysFreeString) free;
};

const OleAutomation &oleAutomation()
{
    static const OleAutomation functions = [] {
        const HMODULE library = systemLibrary(L"oleaut32.dll");
        return OleAutomation{lookUp<decltype(&SysAllocStringLen)>(library, "SysAllocStringLen"),
                             lookUp<decltype(&SysFreeString)>(library, "SysFreeString")};
    }();
    return functions;
}

// A BSTR of the text, null where it could not be made; freed unless handed out.
class Bstr {
public:
    explicit Bstr(std::u16string_view text)
        : text(oleAutomation().allocate && oleAutomation().free
                   ? oleAutomation().allocate(reinterpret_cast<const OLECHAR *>(text.data()),
                                              UINT(text.size()))
                   : nullptr)
    {
    }
    ~Bstr()
    {
        if (text)
            oleAutomation().free(text);
    }
    Bstr(const Bstr &) = delete;
    Bstr &operator=(const Bstr &) = delete;

    BSTR get() const { return text; }
    BSTR release() { return std::exchange(text, nullptr); }

private:
    BSTR text;
};

// The accessible objects' functions, looked up when a client first asks for one, so that the
// window loads oleacc.dll only once a screen reader or another client is there.
struct ActiveAccessibility {
    decltype(&CreateStdAccessibleObject) createStandardObject;
    decltype(&LresultFromObject) resultFromObject;
};

const ActiveAccessibility &activeAccessibility()
{
    static const ActiveAccessibility functions = [] {
        const HMODULE library = systemLibrary(L"oleacc.dll");
        return ActiveAccessibility{
            lookUp<decltype(&CreateStdAccessibleObject)>(library, "CreateStdAccessibleObject"),
            lookUp<decltype(&LresultFromObject)>(library, "LresultFromObject")};
    }();
    return functions;
}

struct Automation {
    UiaHostProviderFromHwndFunction hostProviderFromHwnd;
    UiaRaiseNotificationEventFunction raiseNotificationEvent;
};

// Loaded once and kept while the program runs: UI Automation keeps threads and objects of its
// own once it is used.
const Automation &automation()
{
    static const Automation functions = [] {
        const HMODULE library = systemLibrary(L"uiautomationcore.dll");
        return Automation{
            lookUp<UiaHostProviderFromHwndFunction>(library, "UiaHostProviderFromHwnd"),
            lookUp<UiaRaiseNotificationEventFunction>(library, "UiaRaiseNotificationEvent")};
    }();
    return functions;
}

// The control's standard accessible object with a name of its own: everything but the name of
// the control itself is the standard object's.
class NamedAccessible final : public IAccessible, public IOleWindow {
public:
    // The new object, with one reference, or null where the standard one cannot be made.
    static IAccessible *create(HWND window, std::u16string_view name)
    {
        const ActiveAccessibility &msaa = activeAccessibility();
        if (!msaa.createStandardObject || !msaa.resultFromObject)
            return nullptr;
        auto *const named = new NamedAccessible(window, name);
        if (FAILED(msaa.createStandardObject(window, OBJID_CLIENT, accessibleInterface,
                                             reinterpret_cast<void **>(named->standard.put())))) {
            named->Release();
            return nullptr;
        }
        return named;
    }

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID requested, void **object) override
    {
        if (!object)
            return E_POINTER;
        if (requested == IID_IUnknown || requested == IID_IDispatch ||
            requested == accessibleInterface)
            *object = static_cast<IAccessible *>(this);
        else if (requested == IID_IOleWindow)
            *object = static_cast<IOleWindow *>(this);
        else
            *object = nullptr;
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

    // IOleWindow: WindowFromAccessibleObject asks it for the control.
    HRESULT STDMETHODCALLTYPE GetWindow(HWND *result) override
    {
        if (!result)
            return E_POINTER;
        *result = window;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

    // IDispatch, through the standard object's type information but calling this object, so
    // that a name asked for by dispatch is this one's too.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT *count) override
    {
        return standard->GetTypeInfoCount(count);
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT which, LCID locale, ITypeInfo **info) override
    {
        return standard->GetTypeInfo(which, locale, info);
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID requested, LPOLESTR *names, UINT count,
                                            LCID locale, DISPID *ids) override
    {
        return standard->GetIDsOfNames(requested, names, count, locale, ids);
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID, LCID locale, WORD flags,
                                     DISPPARAMS *parameters, VARIANT *result, EXCEPINFO *exception,
                                     UINT *wrongArgument) override
    {
        win32::ComPtr<ITypeInfo> info;
        const HRESULT found = standard->GetTypeInfo(0, locale, info.put());
        if (FAILED(found))
            return found;
        return info->Invoke(static_cast<IAccessible *>(this), member, flags, parameters, result,
                            exception, wrongArgument);
    }

    // IAccessible
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR *result) override
    {
        if (child.vt != VT_I4 || child.lVal != CHILDID_SELF)
            return standard->get_accName(child, result);
        if (!result)
            return E_POINTER;
        Bstr text(name);
        *result = text.release();
        return *result ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch **parent) override
    {
        return standard->get_accParent(parent);
    }
    HRESULT STDMETHODCALLTYPE get_accChildCount(LONG *count) override
    {
        return standard->get_accChildCount(count);
    }
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch **result) override
    {
        return standard->get_accChild(child, result);
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR *result) override
    {
        return standard->get_accValue(child, result);
    }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR *result) override
    {
        return standard->get_accDescription(child, result);
    }
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT *result) override
    {
        return standard->get_accRole(child, result);
    }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT *result) override
    {
        return standard->get_accState(child, result);
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR *result) override
    {
        return standard->get_accHelp(child, result);
    }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR *file, VARIANT child, LONG *topic) override
    {
        return standard->get_accHelpTopic(file, child, topic);
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR *result) override
    {
        return standard->get_accKeyboardShortcut(child, result);
    }
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT *result) override
    {
        return standard->get_accFocus(result);
    }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT *result) override
    {
        return standard->get_accSelection(result);
    }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR *result) override
    {
        return standard->get_accDefaultAction(child, result);
    }
    HRESULT STDMETHODCALLTYPE accSelect(LONG flags, VARIANT child) override
    {
        return standard->accSelect(flags, child);
    }
    HRESULT STDMETHODCALLTYPE accLocation(LONG *left, LONG *top, LONG *width, LONG *height,
                                          VARIANT child) override
    {
        return standard->accLocation(left, top, width, height, child);
    }
    HRESULT STDMETHODCALLTYPE accNavigate(LONG direction, VARIANT start, VARIANT *end) override
    {
        return standard->accNavigate(direction, start, end);
    }
    HRESULT STDMETHODCALLTYPE accHitTest(LONG x, LONG y, VARIANT *result) override
    {
        return standard->accHitTest(x, y, result);
    }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override
    {
        return standard->accDoDefaultAction(child);
    }
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT child, BSTR text) override
    {
        return standard->put_accName(child, text);
    }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT child, BSTR text) override
    {
        return standard->put_accValue(child, text);
    }

private:
    NamedAccessible(HWND window, std::u16string_view name) : window(window), name(name) {}
    ~NamedAccessible() = default;

    std::atomic<ULONG> references{1};
    HWND window;
    std::u16string_view name;
    win32::ComPtr<IAccessible> standard;
};

// Dynamic Annotation's services, which set properties of the desktop's own accessible objects.
HRESULT annotation(IAccPropServices **services)
{
    return CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER,
                            IID_IAccPropServices, reinterpret_cast<void **>(services));
}

// The field as a polite live region, through Dynamic Annotation, which Windows' MSAA bridge of
// UI Automation reads. Where it is not carried out (Wine answers E_NOTIMPL), the events still
// go out. True when the field is annotated.
bool annotateLiveRegion(HWND field)
{
    win32::ComPtr<IAccPropServices> services;
    if (FAILED(annotation(services.put())))
        return false;
    VARIANT polite{};
    polite.vt = VT_I4;
    polite.lVal = politeLiveSetting;
    return SUCCEEDED(services->SetHwndProp(field, DWORD(OBJID_CLIENT), CHILDID_SELF,
                                           liveSettingProperty, polite));
}

enum class LiveRegion { no, notYetAsked, annotated, notAnnotated };

// A control whose WM_GETOBJECT the program answers, and the procedure it had before. Kept in
// the program's own table rather than with the common controls' SetWindowSubclass, which looks
// its data up among the window's properties at every message: under Wine a round trip to the
// server each time, dozens for every control the first frame paints.
struct AccessibleControl {
    HWND window = nullptr;
    WNDPROC original = nullptr;
    const form1::Control *row = nullptr; // whose accessible name it takes, if any
    LiveRegion liveRegion = LiveRegion::no;
};

std::array<AccessibleControl, std::size(form1::controls)> accessibleControls;

AccessibleControl *accessibleControlOf(HWND window)
{
    for (AccessibleControl &control : accessibleControls) {
        if (control.window == window)
            return &control;
    }
    return nullptr;
}

LRESULT CALLBACK accessibleControlProcedure(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam);

// The control's entry, made and its procedure replaced on first use; null when the table is
// full or the window has none.
AccessibleControl *accessibleControl(HWND window)
{
    if (AccessibleControl *const known = accessibleControlOf(window))
        return known;
    AccessibleControl *const free = accessibleControlOf(nullptr);
    if (!window || !free)
        return nullptr;
    const auto original = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
        window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(accessibleControlProcedure)));
    if (!original)
        return nullptr;
    *free = {window, original};
    return free;
}

// A field that is a live region is annotated as one when a client first asks it for an
// object, before anything answers: every reader of its properties asks it first, and the
// window need not start COM's annotation services before its first frame. A named control
// answers a client's WM_GETOBJECT for the control itself with the named object; the standard
// object of each part of it, and everything else, comes from the control as before. Whoever
// annotates a window clears it again before the window goes.
LRESULT CALLBACK accessibleControlProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    AccessibleControl *const control = accessibleControlOf(window);
    if (!control)
        return DefWindowProcW(window, message, wParam, lParam);
    const WNDPROC original = control->original;
    switch (message) {
    case WM_GETOBJECT:
        if (control->liveRegion == LiveRegion::notYetAsked)
            control->liveRegion =
                annotateLiveRegion(window) ? LiveRegion::annotated : LiveRegion::notAnnotated;
        // The object id is a DWORD, whatever the width of lParam.
        if (control->row && DWORD(lParam) == DWORD(OBJID_CLIENT)) {
            if (IAccessible *const named =
                    NamedAccessible::create(window, control->row->accessibleName)) {
                const LRESULT result =
                    activeAccessibility().resultFromObject(accessibleInterface, wParam, named);
                named->Release();
                return result;
            }
        }
        break;
    case WM_NCDESTROY:
        if (control->liveRegion == LiveRegion::annotated) {
            win32::ComPtr<IAccPropServices> services;
            if (SUCCEEDED(annotation(services.put())))
                services->ClearHwndProps(window, DWORD(OBJID_CLIENT), CHILDID_SELF,
                                         &liveSettingProperty, 1);
        }
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
        *control = {};
        break;
    }
    return CallWindowProcW(original, window, message, wParam, lParam);
}

} // namespace

namespace accessibility {

void name(HWND control, const form1::Control &row)
{
    if (row.accessibleName.empty())
        return;
    if (AccessibleControl *const entry = accessibleControl(control))
        entry->row = &row;
}

void makeLiveRegion(HWND field)
{
    if (AccessibleControl *const entry = accessibleControl(field))
        entry->liveRegion = LiveRegion::notYetAsked;
}

void announce(HWND field, std::u16string_view verdict)
{
    NotifyWinEvent(EVENT_OBJECT_LIVEREGIONCHANGED, field, OBJID_CLIENT, CHILDID_SELF);

    // Each screen reader reads a live region as it likes, by its name or by its text; the
    // notification carries the verdict itself.
    const Automation &uia = automation();
    if (!uia.hostProviderFromHwnd || !uia.raiseNotificationEvent)
        return;
    win32::ComPtr<IRawElementProviderSimple> provider;
    if (FAILED(uia.hostProviderFromHwnd(field, provider.put())) || !provider.get())
        return;
    const Bstr text(verdict), activity(verdictActivity);
    if (text.get() && activity.get())
        uia.raiseNotificationEvent(provider.get(), NotificationKind_ActionCompleted,
                                   NotificationProcessing_MostRecent, text.get(), activity.get());
}

} // namespace accessibility
