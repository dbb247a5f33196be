#include "parameters.h"

#include <algorithm>
#include <iterator>
#include <limits>

namespace checks {
namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

// The norms: one row per measured value, in the order of the window's rows.
constexpr ParameterRow parameterTable[] = {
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

} // namespace

const ParameterRow &rowOf(Parameter parameter)
{
    return *std::find_if(
        std::begin(parameterTable), std::end(parameterTable),
        [parameter](const ParameterRow &row) { return row.parameter == parameter; });
}

} // namespace checks
