# Installs COMPONENTS from BUILD_DIR into a fresh prefix under WORK_DIR, checks
# that the files EXPECT (relative to the prefix) are there, then configures,
# builds and runs the outside program of SOURCE_DIR against the prefix.
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -DSOURCE_DIR=... "-DCOMPONENTS=a;b" ["-DEXPECT=f;g"]
#         [-DLINK_FLAGS=...] -P installcheck.cmake

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output
                    ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "failed (${result}): ${ARGN}\n${output}")
    endif()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
foreach(component ${COMPONENTS})
    run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/prefix --component ${component})
endforeach()
foreach(installed ${EXPECT})
    if(NOT EXISTS ${WORK_DIR}/prefix/${installed})
        message(FATAL_ERROR "not installed: ${installed}")
    endif()
endforeach()
run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/build -DCMAKE_PREFIX_PATH=${WORK_DIR}/prefix
    "-DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
run(${WORK_DIR}/build/outside)
file(REMOVE_RECURSE ${WORK_DIR})
