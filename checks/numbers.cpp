#include "numbers.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace checks {
namespace {

bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}
bool isSeparator(char16_t c)
{
    return c == u'.' || c == u',';
}

struct NumberPrefix {
    std::size_t length = 0; // 0: the text does not begin with a number
    double value = 0.0;
};

std::size_t countDigits(std::u16string_view text, std::size_t from)
{
    std::size_t end = from;
    while (end < text.size() && isDigit(text[end]))
        ++end;
    return end - from;
}

// Whether the C++ library reads a Number with from_chars; some libc++ releases, such as the
// browser build's, declare it for floating point only as deleted, and older ones not at all.
template <typename Number>
concept ReadByFromChars = requires(const char *text, Number &value)
{
    std::from_chars(text, text, value);
};

// The magnitude of a number in plain ASCII digits, correctly rounded and independent of the
// locale; wholeValue tells an overflow (infinity) from an underflow (0).
template <typename Number> Number magnitudeOf(const std::string &ascii, bool wholeValue)
{
    Number magnitude{};
    if constexpr (ReadByFromChars<Number>) {
        const auto [end, error] =
            std::from_chars(ascii.data(), ascii.data() + ascii.size(), magnitude);
        (void)end;
        if (error == std::errc::result_out_of_range)
            magnitude = wholeValue ? std::numeric_limits<Number>::infinity() : Number{};
    } else {
        // strtod rounds as correctly, and gives infinity or 0 where from_chars is out of range.
        // A library without from_chars for floating point is the browser build's, which never
        // sets a locale, so '.' is the separator.
        magnitude = std::strtod(ascii.c_str(), nullptr);
    }
    return magnitude;
}

// Converts an already matched number with correct rounding, independent of the locale.
double valueOf(bool negative, std::u16string_view wholeDigits, std::u16string_view fractionDigits)
{
    std::string ascii;
    ascii.reserve(wholeDigits.size() + fractionDigits.size() + 2);
    ascii.push_back('0');
    for (char16_t c : wholeDigits)
        ascii.push_back(static_cast<char>(c));
    if (!fractionDigits.empty()) {
        ascii.push_back('.');
        for (char16_t c : fractionDigits)
            ascii.push_back(static_cast<char>(c));
    }
    // Too many digits for a double: huge whole parts overflow, tiny fractions underflow.
    const bool wholeValue = wholeDigits.find_first_not_of(u'0') != std::u16string_view::npos;
    const double magnitude = magnitudeOf<double>(ascii, wholeValue);
    return negative ? -magnitude : magnitude;
}

NumberPrefix longestNumberPrefix(std::u16string_view text)
{
    std::size_t position = 0;
    bool negative = false;
    if (position < text.size() && (text[position] == u'+' || text[position] == u'-')) {
        negative = text[position] == u'-';
        ++position;
    }

    const std::size_t wholeStart = position;
    const std::size_t wholeCount = countDigits(text, wholeStart);
    position += wholeCount;

    std::size_t fractionCount = 0;
    const bool hasSeparator = position < text.size() && isSeparator(text[position]);
    if (hasSeparator)
        fractionCount = countDigits(text, position + 1);

    if (wholeCount == 0 && fractionCount == 0)
        return {};

    std::size_t length = position;
    if (hasSeparator)
        length += 1 + fractionCount; // "5." is a number, the separator belongs to it
    return {length, valueOf(negative, text.substr(wholeStart, wholeCount),
                            hasSeparator ? text.substr(position + 1, fractionCount)
                                         : std::u16string_view{})};
}

} // namespace

std::optional<double> readStrictly(std::u16string_view text)
{
    const NumberPrefix prefix = longestNumberPrefix(text);
    if (prefix.length == 0 || prefix.length != text.size())
        return std::nullopt;
    return prefix.value;
}

double readLeniently(std::u16string_view text)
{
    return longestNumberPrefix(text).value;
}

} // namespace checks
