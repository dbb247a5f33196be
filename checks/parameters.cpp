#include "parameters.h"

#include <algorithm>
#include <iterator>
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

} // namespace

const ParameterRow &rowOf(Parameter parameter)
{
    return *std::find_if(
        std::begin(parameterTable), std::end(parameterTable),
        [parameter](const ParameterRow &row) { return row.parameter == parameter; });
}

} // namespace checks
