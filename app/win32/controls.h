#pragma once

#include "check.h"

#include <windows.h>

#include <commctrl.h>

// Form1 as data: its frame, its controls and its parameter rows. The window creates every
// control from this table, in one loop.
namespace form1 {

inline constexpr wchar_t caption[] = L"Ворелан 1.0";
// Client area at 96 dots per inch; every length here is in those pixels.
inline constexpr SIZE clientSize{467, 276};
// Image1: the photograph, drawn at its natural size with this corner in the client area.
inline constexpr POINT photographOrigin{-168, -208};
inline constexpr SIZE photographSize{740, 487};

// Control identifiers, in tab order. None is IDOK (1) or IDCANCEL (2), which the dialog
// manager sends for Enter and Esc.
enum class Id : int {
    Form1 = 0,
    Label1 = 100,
    fr1,
    Text1,
    Frame1,
    Text2,
    Frame2,
    Text3,
    Command1,
    Command2,
    Command3,
    Frame3,
    Frame4,
    Frame5,
    Text4,
    Text5,
    Text6,
};

inline constexpr DWORD labelStyle = SS_LEFT | SS_NOPREFIX;
inline constexpr DWORD frameStyle = BS_GROUPBOX;
inline constexpr DWORD buttonStyle = WS_TABSTOP | BS_PUSHBUTTON;
inline constexpr DWORD fieldStyle = WS_TABSTOP | ES_LEFT | ES_AUTOHSCROLL;
// Read-only: typing, pasting and deleting are refused, but the field takes the focus and
// its text can be selected and copied.
inline constexpr DWORD resultStyle = fieldStyle | ES_READONLY;
inline constexpr DWORD fieldExStyle = WS_EX_CLIENTEDGE;

struct Control {
    Id id;
    Id container; // its rectangle is measured from the container's top left corner
    const wchar_t *windowClass;
    DWORD style;
    DWORD exStyle;
    RECT rectangle; // left, top, right, bottom
    const wchar_t *text;
    int characterLimit; // 0: none
};

constexpr RECT at(int left, int top, int width, int height)
{
    return {left, top, left + width, top + height};
}

// In tab order: the window creates them one after another, and Tab follows that order.
inline constexpr Control controls[] = {
    {Id::Label1, Id::Form1, WC_STATICW, labelStyle, 0, at(104, 16, 273, 25),
     L"Ворелан качества воды", 0},
    {Id::fr1, Id::Form1, WC_BUTTONW, frameStyle, 0, at(16, 56, 257, 57),
     L"Введите содержание   кислорода (%) ", 0},
    {Id::Text1, Id::fr1, WC_EDITW, fieldStyle, fieldExStyle, at(168, 24, 73, 25), L"", 4},
    {Id::Frame1, Id::Form1, WC_BUTTONW, frameStyle, 0, at(16, 128, 257, 57),
     L"Введите содержание нитратов (ppm)", 0},
    {Id::Text2, Id::Frame1, WC_EDITW, fieldStyle, fieldExStyle, at(168, 24, 73, 25), L"", 4},
    {Id::Frame2, Id::Form1, WC_BUTTONW, frameStyle, 0, at(16, 200, 257, 57), L"Введите значение pH",
     0},
    {Id::Text3, Id::Frame2, WC_EDITW, fieldStyle, fieldExStyle, at(168, 24, 73, 25), L"", 2},
    {Id::Command1, Id::fr1, WC_BUTTONW, buttonStyle, 0, at(24, 24, 137, 25), L"Соответствие", 0},
    {Id::Command2, Id::Frame1, WC_BUTTONW, buttonStyle, 0, at(16, 24, 137, 25), L"Соответствие", 0},
    {Id::Command3, Id::Frame2, WC_BUTTONW, buttonStyle, 0, at(16, 24, 137, 25), L"Соответствие", 0},
    {Id::Frame3, Id::Form1, WC_BUTTONW, frameStyle, 0, at(288, 56, 169, 57), L"Соответствие", 0},
    {Id::Frame4, Id::Form1, WC_BUTTONW, frameStyle, 0, at(288, 128, 169, 57), L"Соответствие", 0},
    {Id::Frame5, Id::Form1, WC_BUTTONW, frameStyle, 0, at(288, 200, 169, 57), L"Соответствие", 0},
    {Id::Text4, Id::Frame3, WC_EDITW, resultStyle, fieldExStyle, at(8, 24, 153, 25), L"", 0},
    {Id::Text5, Id::Frame4, WC_EDITW, resultStyle, fieldExStyle, at(8, 24, 153, 25), L"", 0},
    {Id::Text6, Id::Frame5, WC_EDITW, resultStyle, fieldExStyle, at(8, 24, 153, 25), L"", 0},
};

// What each button checks: the field it reads and the field it writes.
struct ParameterRow {
    checks::Parameter parameter;
    Id button;
    Id input;
    Id result;
};

inline constexpr ParameterRow parameterRows[] = {
    {checks::Parameter::Oxygen, Id::Command1, Id::Text1, Id::Text4},
    {checks::Parameter::Nitrates, Id::Command2, Id::Text2, Id::Text5},
    {checks::Parameter::Ph, Id::Command3, Id::Text3, Id::Text6},
};

} // namespace form1
