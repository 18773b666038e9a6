# Configures SOURCE into BUILD as a plain "cmake -S SOURCE -B BUILD" does (none of the presets'
# cache settings) and runs the build's own checks that need no compiled program there.
file(REMOVE_RECURSE "${BUILD}")
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${BUILD}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  file(REMOVE_RECURSE "${BUILD}")
  message(FATAL_ERROR "configuring without presets failed:\n${output}")
endif()
execute_process(COMMAND "${CTEST}" --test-dir "${BUILD}" -R "^include_direction$"
                        --output-on-failure --no-tests=error
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
file(REMOVE_RECURSE "${BUILD}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "include_direction fails in a build configured without presets:\n${output}")
endif()
