# cmake -DCOMPILER=c++ -DSOURCE=checks/parameters.cpp -DWORK=folder -P norm_guard.cmake
# Compiles copies of the norm table, each with one change, and checks that exactly the broken
# ones fail, with the guard's message.
cmake_minimum_required(VERSION 3.22)

string(CONCAT message "the ranges of a norm row touch: no value between them is left without a "
    "verdict, none gets two")
file(READ ${SOURCE} table)
get_filename_component(include ${SOURCE} DIRECTORY)

# Case <name>: the copy has <before> replaced by <after>, and it <expected> (compiles, or fails
# with the message).
function(copy_of_the_table name before after expected)
    string(FIND "${table}" "${before}" first)
    string(FIND "${table}" "${before}" last REVERSE)
    if(first EQUAL -1 OR NOT first EQUAL last)
        message(SEND_ERROR "${name}: '${before}' is not in ${SOURCE} exactly once; "
                           "write the case for the table as it is now")
        return()
    endif()
    string(REPLACE "${before}" "${after}" copy "${table}")
    file(WRITE ${WORK}/${name}/parameters.cpp "${copy}")
    # The copy's own folder has no parameters.h: it includes the one beside the table.
    execute_process(
        COMMAND ${COMPILER} -std=c++20 -fsyntax-only -Wall -Wextra -Wpedantic -I${include}
                ${WORK}/${name}/parameters.cpp
        RESULT_VARIABLE status
        OUTPUT_VARIABLE output
        ERROR_VARIABLE output)
    string(FIND "${output}" "${message}" at)
    if(expected STREQUAL "compiles" AND status EQUAL 0)
        message(STATUS "${name}: compiles")
    elseif(expected STREQUAL "fails" AND NOT status EQUAL 0 AND NOT at EQUAL -1)
        message(STATUS "${name}: fails with the guard's message")
    else()
        set(should "compile")
        if(expected STREQUAL "fails")
            set(should "fail with \"${message}\"")
        endif()
        message(SEND_ERROR "${name}: should ${should}; the compiler (status ${status}) said:\n"
                           "${output}")
    endif()
endfunction()

# The table as it is, and with the fails ranges of pH listed high first: both are whole.
copy_of_the_table(unchanged
    "// The norms:" "// The norms:" compiles)
copy_of_the_table(ph_fails_high_first
    "{{0.0, 6.0, true, false}, {8.0, 12.0, false, true}}"
    "{{8.0, 12.0, false, true}, {0.0, 6.0, true, false}}" compiles)
# Oxygen meets the norm from 55 while it still fails below 50: 50 to 55 get no verdict.
copy_of_the_table(oxygen_meets_from_55
    ".meetsNorm = {50.0, 110.0, true, true}" ".meetsNorm = {55.0, 110.0, true, true}" fails)
# Oxygen fails below 60 while it still meets from 50: 50 to 60 get two.
copy_of_the_table(oxygen_fails_below_60
    "{{-infinity, 50.0, true, false}}" "{{-infinity, 60.0, true, false}}" fails)
# 5 ppm of nitrates both meets and fails the norm.
copy_of_the_table(nitrates_5_in_both
    "{{5.0, 40.0, false, true}}" "{{5.0, 40.0, true, true}}" fails)
# pH 6 is in neither range.
copy_of_the_table(ph_6_in_neither
    ".meetsNorm = {6.0, 8.0, true, true}" ".meetsNorm = {6.0, 8.0, false, true}" fails)
