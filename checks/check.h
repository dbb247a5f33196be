#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace checks {

enum class Parameter { Oxygen, Nitrates, Ph };

struct Outcome {
    std::vector<std::u16string> messages; // error-box texts, in the order they are shown
    std::optional<std::u16string>
        verdict; // text for the result field; none: the field keeps its text
};

// Title of every error box that shows one of the messages.
inline constexpr std::u16string_view errorBoxTitle = u"Ошибка!";

// Screens the text typed for the parameter, then decides its verdict. Never fails:
// every screening test runs, and the verdict follows whatever they found.
Outcome check(Parameter parameter, std::u16string_view text);

} // namespace checks
