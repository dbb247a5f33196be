#include "check.h"

#include "numbers.h"
#include "parameters.h"

#include <algorithm>
#include <limits>

namespace checks {
namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

constexpr Interval oxygenFails[] = {{-infinity, 50.0, true, false}};
constexpr Interval nitratesFails[] = {{5.0, 40.0, false, true}};
constexpr Interval phFails[] = {{0.0, 6.0, true, false}, {8.0, 12.0, false, true}};

// The norms: one row per measured value, in the order of the window's rows.
constexpr ParameterRow parameterTable[] = {
    {.parameter = Parameter::Oxygen,
     .upperBound = 110.0,
     .boundTestOrder = BoundTestOrder::BeforeLengthRules,
     .meetsNorm = {50.0, 110.0, true, true},
     .meetsNormText = meetsNormText,
     .failsNorm = oxygenFails},
    {.parameter = Parameter::Nitrates,
     .upperBound = 40.0,
     .boundTestOrder = BoundTestOrder::BeforeLengthRules,
     .meetsNorm = {0.0, 5.0, true, true},
     .meetsNormText = nitratesMeetsNormText,
     .failsNorm = nitratesFails},
    {.parameter = Parameter::Ph,
     .upperBound = 12.0,
     .boundTestOrder = BoundTestOrder::AfterEmptyTest,
     .meetsNorm = {6.0, 8.0, true, true},
     .meetsNormText = meetsNormText,
     .failsNorm = phFails},
};

std::vector<std::u16string> screen(const ParameterRow &row, std::u16string_view text)
{
    const double value = readLeniently(text);
    std::vector<std::u16string> messages;
    const auto report = [&messages](std::u16string_view message) {
        messages.emplace_back(message);
    };

    const auto boundTest = [&] {
        if (value > row.upperBound)
            report(invalidValueMessage);
    };

    if (row.boundTestOrder == BoundTestOrder::BeforeLengthRules)
        boundTest();
    for (const LengthRule &rule : lengthRules) {
        if (value <= rule.maxValue && text.size() > rule.maxLength)
            report(invalidValueMessage);
    }
    if (text.empty())
        report(missingValueMessage);
    if (row.boundTestOrder == BoundTestOrder::AfterEmptyTest)
        boundTest();
    return messages;
}

std::optional<std::u16string> verdict(const ParameterRow &row, std::u16string_view text)
{
    std::optional<std::u16string> written;
    if (const std::optional<double> value = readStrictly(text)) {
        if (row.meetsNorm.contains(*value))
            written = std::u16string(row.meetsNormText);
        const auto contains = [v = *value](const Interval &range) { return range.contains(v); };
        if (std::any_of(row.failsNorm.begin(), row.failsNorm.end(), contains))
            written = std::u16string(failsNormText);
    }
    if (text.empty())
        written = std::u16string(emptyFieldVerdict);
    return written;
}

} // namespace

const ParameterRow &rowOf(Parameter parameter)
{
    return *std::find_if(
        std::begin(parameterTable), std::end(parameterTable),
        [parameter](const ParameterRow &row) { return row.parameter == parameter; });
}

Outcome check(Parameter parameter, std::u16string_view text)
{
    const ParameterRow &row = rowOf(parameter);
    Outcome outcome;
    outcome.messages = screen(row, text);
    outcome.verdict = verdict(row, text);
    return outcome;
}

} // namespace checks
