#pragma once

#include <optional>
#include <string_view>

// The two ways the checks read a number from a field. Both accept the same grammar,
//   number := [sign] (digits [sep [digits]] | sep digits)
//   sign   := '+' | '-'      sep := '.' | ','      digits := one or more of ASCII 0-9
// so that they never disagree on what a number is. Blanks, exponents, radix prefixes
// and thousands separators are not part of a number.
namespace checks {

// The whole text must be a number; anything else (including the empty text) is none.
std::optional<double> readStrictly(std::u16string_view text);

// The value of the longest leading part of the text that is a number, or 0 when the
// text does not begin with one. Never fails.
double readLeniently(std::u16string_view text);

} // namespace checks
