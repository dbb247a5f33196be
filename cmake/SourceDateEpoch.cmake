# The time the artefacts carry (the MSI's dates and file times, the Debian package's file
# times), so that two builds of one commit give the same bytes. It is, in this order:
#   - SOURCE_DATE_EPOCH from the environment, as reproducible-builds.org defines it;
#   - the time of the last commit, where git and the repository are there;
#   - else the date of the latest entry in packaging/changelog, as Debian's own tools take
#     it for a source package (a source tree without git, such as a release archive).
# Sets VORELAN_SOURCE_DATE_EPOCH (seconds since 1970-01-01 UTC) and writes it to
# ${PROJECT_BINARY_DIR}/source-date-epoch, which is rewritten only when it changes, so that
# the packaging steps can depend on it.

# Days from 1970-01-01 to the given date of the Gregorian calendar.
function(vorelan_days_since_1970 out year month day)
    if(month LESS_EQUAL 2)
        math(EXPR year "${year} - 1")
        math(EXPR month "${month} + 9")
    else()
        math(EXPR month "${month} - 3")
    endif()
    math(EXPR era "${year} / 400")
    math(EXPR year_of_era "${year} - ${era} * 400")
    math(EXPR day_of_year "(153 * ${month} + 2) / 5 + ${day} - 1")
    math(EXPR day_of_era
        "${year_of_era} * 365 + ${year_of_era} / 4 - ${year_of_era} / 100 + ${day_of_year}")
    math(EXPR days "${era} * 146097 + ${day_of_era} - 719468")
    set(${out} ${days} PARENT_SCOPE)
endfunction()

function(vorelan_changelog_epoch out changelog)
    file(READ ${changelog} text)
    # The trailer line of the first entry: " -- NAME <MAIL>  Tue, 22 Dec 2026 12:00:00 +0000".
    set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
    set(date "([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+)")
    set(time "([0-9][0-9]):([0-9][0-9]):([0-9][0-9]) ([+-])([0-9][0-9])([0-9][0-9])")
    if(NOT text MATCHES "\n -- [^\n]*>  [A-Z][a-z][a-z], ${date} ${time}")
        message(FATAL_ERROR "${changelog}: no date in the first entry's trailer line")
    endif()
    set(day ${CMAKE_MATCH_1})
    list(FIND months ${CMAKE_MATCH_2} month)
    set(year ${CMAKE_MATCH_3})
    # "1" before each two-digit field, less 100, so that no leading zero is read as octal.
    math(EXPR hour "1${CMAKE_MATCH_4} - 100")
    math(EXPR minute "1${CMAKE_MATCH_5} - 100")
    math(EXPR second "1${CMAKE_MATCH_6} - 100")
    math(EXPR zone "((1${CMAKE_MATCH_8} - 100) * 60 + 1${CMAKE_MATCH_9} - 100) * 60")
    if(CMAKE_MATCH_7 STREQUAL "-")
        math(EXPR zone "-${zone}")
    endif()
    math(EXPR month "${month} + 1")
    vorelan_days_since_1970(days ${year} ${month} ${day})
    # The local time less the zone's offset is UTC.
    math(EXPR epoch "${days} * 86400 + ${hour} * 3600 + ${minute} * 60 + ${second} - (${zone})")
    set(${out} ${epoch} PARENT_SCOPE)
endfunction()

if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(VORELAN_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
    if(NOT VORELAN_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
        message(FATAL_ERROR "SOURCE_DATE_EPOCH is a number of seconds, not "
                            "'${VORELAN_SOURCE_DATE_EPOCH}'")
    endif()
    set(source "SOURCE_DATE_EPOCH")
else()
    unset(VORELAN_SOURCE_DATE_EPOCH)
    find_package(Git QUIET)
    if(Git_FOUND AND EXISTS ${PROJECT_SOURCE_DIR}/.git)
        execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
            WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
            OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE
            RESULT_VARIABLE failed ERROR_QUIET)
        if(NOT failed AND commit_time MATCHES "^[0-9]+$")
            set(VORELAN_SOURCE_DATE_EPOCH ${commit_time})
            set(source "the last commit")
            # A new commit configures again, so the time follows it.
            execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --absolute-git-dir
                WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                OUTPUT_VARIABLE git_dir OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
            if(EXISTS "${git_dir}/logs/HEAD")
                set_property(DIRECTORY APPEND PROPERTY
                    CMAKE_CONFIGURE_DEPENDS "${git_dir}/logs/HEAD")
            endif()
        endif()
    endif()
    if(NOT DEFINED VORELAN_SOURCE_DATE_EPOCH)
        vorelan_changelog_epoch(VORELAN_SOURCE_DATE_EPOCH ${PROJECT_SOURCE_DIR}/packaging/changelog)
        set(source "packaging/changelog")
    endif()
endif()
message(STATUS "Artefact time: ${VORELAN_SOURCE_DATE_EPOCH} (from ${source})")
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/source-date-epoch
    CONTENT "${VORELAN_SOURCE_DATE_EPOCH}\n" @ONLY)
