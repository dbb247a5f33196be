# Writes the page's service worker, SITE/service-worker.js, from service-worker.js.in beside
# this script: the files it stores for use offline, and its cache's name, drawn from the files'
# content and the worker's own code, so that a build that changes any of them is a new worker.
# The same files give the same script byte for byte, which the browser then leaves as it is.
#
#   cmake -DSITE=<folder> -P write_service_worker.cmake -- <file in the folder>...
#
# The build runs it once the program is linked; tests/web/test_app.py runs it on a copy of the
# folder with a changed file, as a new build would.
if(NOT IS_DIRECTORY "${SITE}")
    message(FATAL_ERROR "SITE names the site's folder; it is '${SITE}'")
endif()

set(files)
set(listed FALSE)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(argument RANGE ${last})
    if(listed)
        list(APPEND files "${CMAKE_ARGV${argument}}")
    elseif("${CMAKE_ARGV${argument}}" STREQUAL "--")
        set(listed TRUE)
    endif()
endforeach()
if(NOT files)
    message(FATAL_ERROR "no files: -P write_service_worker.cmake -- <file>...")
endif()
list(SORT files)

set(template ${CMAKE_CURRENT_LIST_DIR}/service-worker.js.in)
file(SHA256 ${template} digest)
set(digests "service-worker.js.in ${digest}\n")
set(quoted)
foreach(name IN LISTS files)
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
string(SHA256 version "${digests}")
string(SUBSTRING "${version}" 0 16 VORELAN_SITE_VERSION)
list(JOIN quoted ",\n    " VORELAN_SITE_FILES)
configure_file(${template} ${SITE}/service-worker.js @ONLY)
