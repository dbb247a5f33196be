#pragma once

// The checks' parameters by the names tests/expected/*.json give them, for the C++ suites
// that pick cases by parameter or print which one failed.

#include "check.h"

#include <string_view>

namespace expected {

struct ParameterName {
    checks::Parameter parameter;
    std::string_view name;
};

inline constexpr ParameterName parameterNames[] = {
    {checks::Parameter::Oxygen, "oxygen"},
    {checks::Parameter::Nitrates, "nitrates"},
    {checks::Parameter::Ph, "pH"},
};

// The name of a parameter, or "" for a value outside the enumeration.
constexpr std::string_view nameOf(checks::Parameter parameter)
{
    for (const ParameterName &entry : parameterNames) {
        if (entry.parameter == parameter)
            return entry.name;
    }
    return "";
}

} // namespace expected
