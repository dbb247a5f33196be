#pragma once

// What the checks know about each measured value: its texts, its norms and bounds, and the
// length rules of the screening. The table of rows itself is in parameters.cpp.

#include "check.h"

#include <span>
#include <string_view>

namespace checks {

inline constexpr std::u16string_view meetsNormText = u"Соответствует норме";
// The nitrates row has always shown this spelling; users know it as it is.
inline constexpr std::u16string_view nitratesMeetsNormText = u"Соответсвует норме";
inline constexpr std::u16string_view failsNormText = u"Не соответствует норме";
inline constexpr std::u16string_view emptyFieldVerdict = u"Ошибка";
inline constexpr std::u16string_view verdictTexts[] = {meetsNormText, nitratesMeetsNormText,
                                                       failsNormText, emptyFieldVerdict};

inline constexpr std::u16string_view invalidValueMessage = u"Неверное значение";
inline constexpr std::u16string_view missingValueMessage = u"Нет значения";

struct Interval {
    double low;
    double high;
    bool includesLow;
    bool includesHigh;

    constexpr bool contains(double value) const
    {
        const bool aboveLow = includesLow ? value >= low : value > low;
        const bool belowHigh = includesHigh ? value <= high : value < high;
        return aboveLow && belowHigh;
    }
};

enum class BoundTestOrder { BeforeLengthRules, AfterEmptyTest };

struct ParameterRow {
    Parameter parameter;
    // Screening
    double upperBound;
    BoundTestOrder boundTestOrder;
    // Verdict
    Interval meetsNorm;
    std::u16string_view meetsNormText;
    std::span<const Interval> failsNorm; // tested in this order
};

// A text fails a length rule when its lenient value is at most maxValue and the text
// has more than maxLength characters: it is longer than the digits of its number.
struct LengthRule {
    double maxValue;
    std::size_t maxLength;
};

inline constexpr LengthRule lengthRules[] = {{9.0, 1}, {99.0, 2}, {999.0, 3}};

// The parameter's row of the table in parameters.cpp.
const ParameterRow &rowOf(Parameter parameter);

} // namespace checks
