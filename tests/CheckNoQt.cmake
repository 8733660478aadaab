# Fails when a file of the core or the agent includes a Qt header.
file(GLOB_RECURSE sources ${ROOT}/shared/*.h ${ROOT}/shared/*.cpp ${ROOT}/agent/*.h ${ROOT}/agent/*.cpp
     ${ROOT}/host/*.h ${ROOT}/host/*.cpp ${ROOT}/configurator/core/*.h ${ROOT}/configurator/core/*.cpp
     ${ROOT}/nut/*.h ${ROOT}/nut/*.cpp)
set(offenders "")
foreach(f ${sources})
    file(STRINGS ${f} hits REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]Q[A-Za-z]*[/>\"]")
    if(hits)
        list(APPEND offenders "${f}: ${hits}")
    endif()
endforeach()
if(offenders)
    message(FATAL_ERROR "Qt headers in the core:\n${offenders}")
endif()
