/*
 * Reads the same text twice: a lenient reading yields the error messages, a strict one the
 * verdict. Neither step sees the other's result, so a text can draw messages and still be judged:
 * "05" for pH is too long for its value 5 and also fails the norm.
 */
#include "check.h"

#include "numbers.h"
#include "parameters.h"

#include <algorithm>

namespace checks {
namespace {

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
    // The rules overlap, so one text can be reported several times: "0.55" is below all three
    // maxima and has four characters, which gives three messages.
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
    // Stays none for a text that is not wholly a number and for a value outside the row's ranges,
    // such as 115 for oxygen.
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

Outcome check(Parameter parameter, std::u16string_view text)
{
    const ParameterRow &row = rowOf(parameter);
    Outcome outcome;
    outcome.messages = screen(row, text);
    outcome.verdict = verdict(row, text);
    return outcome;
}

} // namespace checks
