# cmake -DCOMPILER=c++ -DSOURCE_DIR=tree -DNAMES_SHOWN=ON|OFF -P description_guard.cmake
# Compiles tests/description/moved_controls.cpp as it is, which must compile, and with each
# control moved a pixel too far, which must fail with the rule's name and both controls' names
# (written out as g++ does when NAMES_SHOWN).
cmake_minimum_required(VERSION 3.22)

set(source ${SOURCE_DIR}/tests/description/moved_controls.cpp)

# Case <refused> (0: none) must compile or fail with <rule> and the names that follow.
function(moved_controls refused rule)
    execute_process(
        COMMAND ${COMPILER} -std=c++20 -fsyntax-only -Wall -Wextra -Wpedantic
                -DREFUSED=${refused} -I${SOURCE_DIR}/app -I${SOURCE_DIR}/checks ${source}
        RESULT_VARIABLE status
        OUTPUT_VARIABLE output
        ERROR_VARIABLE output)
    if(refused EQUAL 0)
        if(status EQUAL 0 AND output STREQUAL "")
            message(STATUS "controls that touch: compiles")
        else()
            message(SEND_ERROR "controls that touch should compile; the compiler (status "
                               "${status}) said:\n${output}")
        endif()
        return()
    endif()
    set(missing "")
    set(wanted ${rule}<)
    if(NAMES_SHOWN)
        foreach(name IN LISTS ARGN)
            list(APPEND wanted "{\"${name}\"}")
        endforeach()
    endif()
    foreach(text IN LISTS wanted)
        string(FIND "${output}" "${text}" at)
        if(at EQUAL -1)
            list(APPEND missing "${text}")
        endif()
    endforeach()
    list(JOIN ARGN " and " names)
    if(NOT status EQUAL 0 AND missing STREQUAL "")
        message(STATUS "${names}: refused by ${rule}")
    else()
        message(SEND_ERROR "${names} should fail with ${wanted}; missing ${missing}; the "
                           "compiler (status ${status}) said:\n${output}")
    endif()
endfunction()

moved_controls(0 "")
moved_controls(1 control_overlaps_another Command1 Text1)
moved_controls(2 control_leaves_its_container Text1 fr1)
moved_controls(3 control_leaves_its_container Frame5 Form1)
