#pragma once

#include "form1_description.h"

#include <QFont>
#include <QStringList>

// The face the window's layout was drawn for, then faces with its metrics and Cyrillic
// letters.
inline QStringList dialogFontFamilies()
{
    QStringList families;
    for (const std::u16string_view face : form1::dialogFaces)
        families << QString::fromUtf16(face.data(), qsizetype(face.size()));
    return families;
}

// The narrow eight-point dialog font the layout was drawn for; the window takes it where the
// desktop's font would not fit.
inline QFont narrowDialogFont()
{
    const QStringList families = dialogFontFamilies();
    QFont font(families.first(), 8);
    font.setFamilies(families);
    return font;
}
