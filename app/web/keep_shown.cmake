# Greys out the parts of a photograph that the window never shows, losslessly: jpegtran keeps
# every other block's coded data as it is, so the part shown decodes to the same pixels, and
# the grey blocks cost next to nothing. Run by the build (CMakeLists.txt):
#   cmake -DJPEGTRAN=... -DINPUT=photo.jpg -DPARTS=unshown.txt -DOUTPUT=out.jpg -P keep_shown.cmake
# PARTS holds jpegtran's WxH+X+Y of each part, one a line (make_page unshown).
foreach(variable IN ITEMS JPEGTRAN INPUT PARTS OUTPUT)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "keep_shown.cmake needs -D${variable}=...")
    endif()
endforeach()

file(STRINGS ${PARTS} parts REGEX "^[0-9]+x[0-9]+\\+[0-9]+\\+[0-9]+$")
set(step ${OUTPUT}.step)
file(COPY_FILE ${INPUT} ${step}.in)
foreach(part IN LISTS parts)
    execute_process(COMMAND ${JPEGTRAN} -copy none -wipe ${part} -outfile ${step}.out ${step}.in
                    RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "jpegtran could not grey out ${part} of ${INPUT}")
    endif()
    file(RENAME ${step}.out ${step}.in)
endforeach()
# Huffman tables made for what is left, and the coefficients in progressive scans, which code
# the same blocks in fewer bytes.
execute_process(COMMAND ${JPEGTRAN} -copy none -optimize -progressive -outfile ${OUTPUT} ${step}.in
                RESULT_VARIABLE failed)
file(REMOVE ${step}.in)
if(failed)
    message(FATAL_ERROR "jpegtran could not write ${OUTPUT}")
endif()
