// Runs the checks of all three values on any text a field could hold and stops at the
// first outcome the window could not show correctly.
//
// The input's bytes are read in pairs as UTF-16 code units (little-endian; an odd last byte
// is left out), so every UTF-16 text, unpaired surrogates and NULs included, can be reached.

#include "check.h"
#include "expected.h"
#include "parameter_names.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// The texts as the window shows them, from the tests' own statement rather than from the
// checks, so that a changed text in the checks is caught as well.
using expected::text::emptyField;
using expected::text::verdicts;
constexpr std::u16string_view invalidValue = expected::text::invalid;
constexpr std::u16string_view missingValue = expected::text::missing;
// The screening has four tests that can fail for a non-empty text: the upper bound and the
// three length rules.
constexpr std::size_t maxMessages = 4;

void require(bool holds, const char *what, checks::Parameter parameter, std::u16string_view text)
{
    if (holds)
        return;
    std::fprintf(stderr, "\ncheck(%s, text of %zu code units):", expected::nameOf(parameter).data(), text.size());
    constexpr std::size_t shown = 32;
    for (std::size_t i = 0; i < std::min(text.size(), shown); ++i)
        std::fprintf(stderr, " %04x", unsigned(text[i]));
    std::fprintf(stderr, "%s\n  %s\n", text.size() > shown ? " ..." : "", what);
    std::abort();
}

bool isVerdict(std::u16string_view text)
{
    return std::find(std::begin(verdicts), std::end(verdicts), text) != std::end(verdicts);
}

bool operator==(const checks::Outcome &a, const checks::Outcome &b)
{
    return a.messages == b.messages && a.verdict == b.verdict;
}

void checkOne(checks::Parameter parameter, std::u16string_view text)
{
    const checks::Outcome outcome = checks::check(parameter, text);

    require(outcome.messages.size() <= maxMessages, "more than four error boxes", parameter, text);
    std::size_t missing = 0;
    for (const std::u16string &message : outcome.messages) {
        require(message == invalidValue || message == missingValue,
                "an error box with an unknown text", parameter, text);
        missing += message == missingValue;
    }
    if (text.empty()) {
        require(missing == 1, "the empty text does not get exactly one box of a missing value",
                parameter, text);
        require(outcome.verdict == emptyField,
                "the empty text does not get the empty field's verdict", parameter, text);
    } else {
        require(missing == 0, "a text that is not empty gets the box of a missing value", parameter,
                text);
        require(outcome.verdict != emptyField,
                "a text that is not empty gets the empty field's verdict", parameter, text);
    }
    require(!outcome.verdict || isVerdict(*outcome.verdict), "a verdict with an unknown text",
            parameter, text);

    require(checks::check(parameter, text) == outcome, "a second check gives another outcome",
            parameter, text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::u16string text(size / 2, u'\0');
    if (!text.empty())
        std::memcpy(text.data(), data, text.size() * 2);
    for (checks::Parameter parameter :
         {checks::Parameter::Oxygen, checks::Parameter::Nitrates, checks::Parameter::Ph})
        checkOne(parameter, text);
    return 0;
}
