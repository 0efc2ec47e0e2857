# Fails unless LIBRARY's dynamic symbol table defines exactly the driver's seven operations.
execute_process(COMMAND nm -D --defined-only ${LIBRARY}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "nm could not read ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(exported)
foreach(line ${lines})
    string(REGEX REPLACE "^.* " "" name "${line}")
    list(APPEND exported ${name})
endforeach()
list(SORT exported)
set(expected ps2000_close_unit ps2000_get_streaming_last_values ps2000_open_unit
    ps2000_run_streaming_ns ps2000_set_channel ps2000_set_trigger ps2000_stop)
if(NOT exported STREQUAL expected)
    message(FATAL_ERROR "${LIBRARY} exports\n  ${exported}\nexpected exactly\n  ${expected}")
endif()
