# Writes OUT, a linker dynamic list of the symbols MODULE takes from the
# program (those without a version: the program's own), rewritten only when
# it changes so the program is not linked again for nothing.
execute_process(COMMAND ${NM} -D --undefined-only ${MODULE}
                OUTPUT_VARIABLE undefined COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "[^\n]+" lines "${undefined}")
set(list "{\n")
foreach(line IN LISTS lines)
    string(REGEX REPLACE "^.* " "" symbol "${line}")
    if(NOT symbol MATCHES "@" AND NOT symbol MATCHES "^(_ITM_|__gmon_start__)")
        string(APPEND list "  ${symbol};\n")
    endif()
endforeach()
string(APPEND list "};\n")
file(WRITE ${OUT}.new "${list}")
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.new)
