#pragma once

#include "form1_description.h"
#include "handles.h"
#include "photograph.h"

#include <windows.h>

#include <array>
#include <iterator>
#include <memory>
#include <string_view>

// The program's one window: three rows of input field, button and result field over the
// photograph, made from the window's description (form1_description.h) at its screen's
// density, and laid out again when that changes. Closing it ends the message loop.
class Form1 {
public:
    // Creates the window and its controls, centred on the work area, and shows it.
    Form1(HINSTANCE instance, int show);
    ~Form1() = default;
    Form1(const Form1 &) = delete;
    Form1 &operator=(const Form1 &) = delete;

    HWND window() const { return handle; }

private:
    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam);
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    void createControls();
    void layOut();
    void showPhotograph();
    void giveFonts();
    void chooseFonts();
    void paintBackground(HDC dc) const;
    HBRUSH paintTitleBackground(HDC dc) const;
    HBRUSH photographBrushOf(const RECT &place) const;
    void rememberFocus();
    void press(int controlId);
    void showError(std::u16string_view message);

    HWND control(std::string_view name) const;
    RECT clientRectangle(const form1::Control &control) const;
    int scaled(int pixels) const { return MulDiv(pixels, dpi, USER_DEFAULT_SCREEN_DPI); }

    HINSTANCE instance;
    int dpi;
    HWND handle = nullptr;    // destroyed by closing it, or with its owner
    Photograph photograph;    // its part in the client area
    POINT photographCorner{}; // where that part's top left corner is in the client area
    SIZE photographExtent{};  // and its size
    // The title's background: the photograph's part under it.
    win32::Brush titleBrush;
    win32::Font dialogFont;
    win32::Font titleFont;
    HWND lastFocus = nullptr;
    // Each control's window, in the order of form1::controls: kept rather than looked up,
    // which under Wine asks its server for the window's children each time.
    std::array<HWND, std::size(form1::controls)> controlWindows{};
    // Last, so that the window, which it owns, goes before the fonts and brushes it uses.
    win32::Window owner;
};
