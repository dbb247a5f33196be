#pragma once

// What the checks know about each measured value: its texts, its norms and bounds, and the
// length rules of the screening, and the table of rows.

#include "check.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <limits>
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

    constexpr bool empty() const
    {
        return low > high || (low == high && !(includesLow && includesHigh));
    }
};

// The ranges that fail a norm, written in the norm's row: at most one below it and one above.
class FailsNorm {
public:
    static constexpr std::size_t capacity = 2;

    // A list longer than the capacity would be copied past its end, which no constant
    // expression may do: the table does not compile.
    constexpr FailsNorm(std::initializer_list<Interval> list) : count(list.size())
    {
        std::copy(list.begin(), list.end(), ranges);
    }

    constexpr const Interval *begin() const { return ranges; }
    constexpr const Interval *end() const { return ranges + count; }

private:
    Interval ranges[capacity]{};
    std::size_t count;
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
    FailsNorm failsNorm;
};

// Whether the row's meets range and fails ranges, sorted by their low ends, touch: each ends
// where the next begins, that end included in exactly one of the two. Then every value from the
// lowest end to the highest gets a verdict, and none gets two.
constexpr bool rangesTouch(const ParameterRow &row)
{
    std::array<Interval, 1 + FailsNorm::capacity> ranges{};
    const auto first = ranges.begin();
    auto last = first;
    *last++ = row.meetsNorm;
    last = std::copy(row.failsNorm.begin(), row.failsNorm.end(), last);
    std::sort(first, last, [](const Interval &a, const Interval &b) {
        return a.low < b.low || (a.low == b.low && a.includesLow && !b.includesLow);
    });
    const auto apart = [](const Interval &a, const Interval &b) {
        return a.high != b.low || a.includesHigh == b.includesLow;
    };
    return std::none_of(first, last, [](const Interval &range) { return range.empty(); }) &&
           std::adjacent_find(first, last, apart) == last;
}

// A text fails a length rule when its lenient value is at most maxValue and the text
// has more than maxLength characters: it is longer than the digits of its number.
struct LengthRule {
    double maxValue;
    std::size_t maxLength;
};

inline constexpr LengthRule lengthRules[] = {{9.0, 1}, {99.0, 2}, {999.0, 3}};

inline constexpr double infinity = std::numeric_limits<double>::infinity();

// The norms: one row per measured value, in the order of the window's rows.
inline constexpr ParameterRow parameterTable[] = {
    {.parameter = Parameter::Oxygen,
     .upperBound = 110.0,
     .boundTestOrder = BoundTestOrder::BeforeLengthRules,
     .meetsNorm = {50.0, 110.0, true, true},
     .meetsNormText = meetsNormText,
     .failsNorm = {{-infinity, 50.0, true, false}}},
    {.parameter = Parameter::Nitrates,
     .upperBound = 40.0,
     .boundTestOrder = BoundTestOrder::BeforeLengthRules,
     .meetsNorm = {0.0, 5.0, true, true},
     .meetsNormText = nitratesMeetsNormText,
     .failsNorm = {{5.0, 40.0, false, true}}},
    {.parameter = Parameter::Ph,
     .upperBound = 12.0,
     .boundTestOrder = BoundTestOrder::AfterEmptyTest,
     .meetsNorm = {6.0, 8.0, true, true},
     .meetsNormText = meetsNormText,
     .failsNorm = {{0.0, 6.0, true, false}, {8.0, 12.0, false, true}}},
};

// A norm moved without its fails ranges would leave values without a verdict, or give them two.
static_assert(std::all_of(std::begin(parameterTable), std::end(parameterTable), rangesTouch),
              "the ranges of a norm row touch: no value between them is left without a verdict, "
              "none gets two");

// The parameter's row of the table.
const ParameterRow &rowOf(Parameter parameter);

} // namespace checks
