#pragma once

#include <QFont>
#include <QStringList>

// The face the window's layout was drawn for, then faces with its metrics and Cyrillic
// letters.
inline QStringList dialogFontFamilies()
{
    return {QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
            QStringLiteral("Liberation Sans"), QStringLiteral("Arial")};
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
