#pragma once

// Whether a dialog font fits every text of the window, for both desktop front-ends. The
// layout was drawn for a narrow eight-point font; in a wider one a caption or a verdict would be clipped.
// The rule is written here once; each front-end measures in its own pixels.

#include "form1_description.h"
#include "parameters.h"

#include <string_view>

namespace form1 {

// A result field's room for a verdict. The Qt front-end gives it the field's width less
// fieldTextMargin; a Win32 edit control says its own, its formatting rectangle in the font.
enum class VerdictRoom { WidthLessMargin, FieldSays };

// Whether every frame's and button's caption fits in its control less its margin, every verdict
// in every result field, and a line of text in an input field's height less its margin. The
// front-end measures, for the font it tries and in its own pixels: m.textWidth(text),
// m.lineHeight(), m.size(control), m.scaled(a length at 96 dots per inch) and, where the field
// says its room, m.fieldTextRoom(field).
template <VerdictRoom verdictRoom, typename Measures> bool fitsEveryText(const Measures &m)
{
    const auto fits = [&m](std::u16string_view text, int room) {
        return m.textWidth(text) <= room;
    };
    for (const Control &candidate : controls) {
        const int margin = candidate.kind == Kind::Frame ? frameCaptionMargin : buttonTextMargin;
        if ((candidate.kind == Kind::Frame || candidate.kind == Kind::Button) &&
            !fits(candidate.caption, m.size(candidate).width - m.scaled(margin)))
            return false;
    }
    for (const ParameterRow &row : parameterRows) {
        const Control &field = control(row.result);
        int room = 0;
        if constexpr (verdictRoom == VerdictRoom::FieldSays)
            room = m.fieldTextRoom(field);
        else
            room = m.size(field).width - m.scaled(fieldTextMargin);
        for (std::u16string_view verdict : checks::verdictTexts) {
            if (!fits(verdict, room))
                return false;
        }
    }
    return m.lineHeight() <=
           m.size(control(parameterRows[0].input)).height - m.scaled(fieldTextMargin);
}

} // namespace form1
