/*
 * Finds a table row by its parameter field, not its position.
 */
#include "parameters.h"

#include <algorithm>

namespace checks {

const ParameterRow &rowOf(Parameter parameter)
{
    // Every Parameter needs a row here, as the end iterator must not be dereferenced.
    return *std::find_if(
        std::begin(parameterTable), std::end(parameterTable),
        [parameter](const ParameterRow &row) { return row.parameter == parameter; });
}

} // namespace checks
