#pragma once

#include <QString>

// What the user reads, written out here rather than taken from the program, so that a
// changed text in the program shows up as a failing test.
namespace expected {
inline const QString meets = QStringLiteral("Соответствует норме");
inline const QString nitratesMeets = QStringLiteral("Соответсвует норме");
inline const QString fails = QStringLiteral("Не соответствует норме");
inline const QString emptyField = QStringLiteral("Ошибка");
inline const QString invalid = QStringLiteral("Неверное значение");
inline const QString missing = QStringLiteral("Нет значения");
inline const QString boxTitle = QStringLiteral("Ошибка!");
} // namespace expected
