# Writes the page's service worker, SITE/service-worker.js, from service-worker.js.in beside
# this script: the files it stores for use offline, the photographs of which it stores the one
# the page shows, and its cache's name, drawn from the content of those and of the folder's
# other files, which it leaves to the network (--online), and from the worker's own code, so
# that a build that changes any file of the folder is a new worker. The same files give the
# same script byte for byte, which the browser then leaves as it is.
#
#   cmake -DSITE=<folder> -P write_service_worker.cmake -- <file>... --photographs <file>...
#         [--online <file>...]
#
# The build runs it once the program is linked; tests/web/test_app.py runs it on a copy of the
# folder with a changed file, as a new build would.
if(NOT IS_DIRECTORY "${SITE}")
    message(FATAL_ERROR "SITE names the site's folder; it is '${SITE}'")
endif()

set(files)
set(photographs)
set(online)
set(listing "")
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(argument RANGE ${last})
    set(word "${CMAKE_ARGV${argument}}")
    if(word STREQUAL "--")
        set(listing files)
    elseif(listing AND word MATCHES "^--(photographs|online)$")
        set(listing ${CMAKE_MATCH_1})
    elseif(listing)
        list(APPEND ${listing} "${word}")
    endif()
endforeach()
if(NOT files OR NOT photographs)
    message(FATAL_ERROR "-P write_service_worker.cmake -- <file>... --photographs <file>..."
                        " [--online <file>...]")
endif()

set(template ${CMAKE_CURRENT_LIST_DIR}/service-worker.js.in)
file(SHA256 ${template} digest)
set(digests "service-worker.js.in ${digest}\n")
foreach(kind IN ITEMS files photographs online)
    list(SORT ${kind})
    set(quoted)
    string(APPEND digests "${kind}:\n")
    foreach(name IN LISTS ${kind})
        # Written into the script as JavaScript strings, and resolved as URLs beside it.
        if(NOT name MATCHES "^[A-Za-z0-9][A-Za-z0-9@._-]*$")
            message(FATAL_ERROR "'${name}': not the plain name of a file in the folder")
        endif()
        if(NOT EXISTS "${SITE}/${name}")
            message(FATAL_ERROR "no ${SITE}/${name}")
        endif()
        file(SHA256 "${SITE}/${name}" digest)
        string(APPEND digests "${name} ${digest}\n")
        list(APPEND quoted "'${name}'")
    endforeach()
    list(JOIN quoted ",\n    " joined)
    string(TOUPPER "${kind}" upper)
    set(VORELAN_SITE_${upper} "${joined}")
endforeach()
# Each file in one list only.
set(named ${files} ${photographs} ${online})
list(LENGTH named listed)
list(REMOVE_DUPLICATES named)
list(LENGTH named distinct)
if(NOT distinct EQUAL listed)
    message(FATAL_ERROR "a file listed twice: ${files} --photographs ${photographs}"
                        " --online ${online}")
endif()
string(SHA256 version "${digests}")
string(SUBSTRING "${version}" 0 16 VORELAN_SITE_VERSION)
configure_file(${template} ${SITE}/service-worker.js @ONLY)
