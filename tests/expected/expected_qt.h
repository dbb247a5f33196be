#pragma once

// The texts of tests/expected as the Qt tests compare them.

#include "expected.h"

#include <QString>
#include <QStringList>

namespace expected::qt {

inline QString q(std::u16string_view text)
{
    return QString::fromUtf16(text.data(), qsizetype(text.size()));
}

inline QString q(std::string_view name)
{
    return QString::fromLatin1(name.data(), qsizetype(name.size()));
}

inline const QString meets = q(text::meets);
inline const QString nitratesMeets = q(text::nitratesMeets);
inline const QString fails = q(text::fails);
inline const QString emptyField = q(text::emptyField);
inline const QString invalid = q(text::invalid);
inline const QString missing = q(text::missing);
inline const QString boxTitle = q(text::boxTitle);

// What a case types into its row's field.
inline QString inputOf(const CheckCase &shown)
{
    return q(shown.input);
}

// The texts of a case's error boxes, in the order they show.
inline QStringList boxesOf(const CheckCase &shown)
{
    QStringList boxes;
    for (std::size_t i = 0; i < shown.boxCount; ++i)
        boxes << q(shown.boxes[i]);
    return boxes;
}

// A case's verdict; a null string when the result field keeps its text.
inline QString verdictOf(const CheckCase &shown)
{
    return shown.verdict ? q(*shown.verdict) : QString();
}

} // namespace expected::qt
