# Target helpers. Every folder under src/ is one target; tests, benchmarks and fuzz targets
# link those targets and never list their sources again.

set(KELMORA_SOURCE_ROOT "${PROJECT_SOURCE_DIR}/src")

function(kelmora_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  # GCC 12's optimiser reports overlapping copies and uninitialised reads inside libstdc++'s
  # own string functions once they are inlined: reports about the library's code, made only
  # by optimised builds.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE
      $<$<NOT:$<CONFIG:Debug>>:-Wno-restrict -Wno-maybe-uninitialized>)
  endif()
  if(KELMORA_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# kelmora_library(name SOURCES ... [DEPS ...] [PUBLIC_DEPS ...])
function(kelmora_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PUBLIC_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC "${KELMORA_SOURCE_ROOT}")
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_DEPS})
  kelmora_warnings(${name})
  set_property(GLOBAL APPEND PROPERTY KELMORA_SOURCE_TARGETS ${name})
endfunction()

# kelmora_c_library(name OUTPUT_NAME out SOURCES ... [DEPS ...] PUBLIC_HEADERS ...)
# A shared library with a C ABI: only symbols marked with the export macro are visible. Files
# of other libraries may include only its PUBLIC_HEADERS (file names in its folder).
function(kelmora_c_library name)
  cmake_parse_arguments(ARG "" "OUTPUT_NAME" "SOURCES;DEPS;PUBLIC_HEADERS" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES KELMORA_PUBLIC_HEADERS "${ARG_PUBLIC_HEADERS}")
  if(ARG_OUTPUT_NAME)
    set_target_properties(${name} PROPERTIES OUTPUT_NAME ${ARG_OUTPUT_NAME})
  endif()
  target_include_directories(${name} PUBLIC "${KELMORA_SOURCE_ROOT}")
  target_compile_definitions(${name} PRIVATE KELMORA_BUILDING_C_LIBRARY)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  target_link_options(${name} PRIVATE -Wl,-Bsymbolic)
  set_property(GLOBAL APPEND PROPERTY KELMORA_SOURCE_TARGETS ${name})
  # Sanitized shared libraries leave the sanitizer runtime to the executable that loads them.
  if(NOT KELMORA_FUZZ)
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  kelmora_warnings(${name})
endfunction()

# kelmora_executable(name SOURCES ... [DEPS ...])
function(kelmora_executable name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  kelmora_warnings(${name})
  set_property(GLOBAL APPEND PROPERTY KELMORA_SOURCE_TARGETS ${name})
endfunction()

# kelmora_test(name SOURCES ... [DEPS ...] [LABELS unit|integration|gui] [TIMEOUT s])
function(kelmora_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} kelmora_test_main)
  kelmora_warnings(${name})
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "KELMORA_TEST_DATA_DIR=${PROJECT_SOURCE_DIR}/tests/data;KELMORA_SKIP_REPORT_DIR=${KELMORA_SKIP_REPORT_DIR}")
endfunction()

# kelmora_test_not_added(name reason): a test this build leaves out, named with its reason in
# <build>/tests-not-added.txt (tools/test counts them with the skipped cases).
function(kelmora_test_not_added name reason)
  set_property(GLOBAL APPEND PROPERTY KELMORA_TESTS_NOT_ADDED "${name}\t${reason}")
endfunction()

# kelmora_python_test(test ...): tests that run the embedded interpreter. CPython keeps no
# frame pointers: under AddressSanitizer their allocations are unwound the slow way, so that
# the leak suppressions of the interpreter's own memory (tools/lsan_suppressions.txt) see its
# frames and a leak of ours under them is still reported.
function(kelmora_python_test)
  foreach(name ${ARGN})
    if(TEST ${name})
      set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT
                   "ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0")
    endif()
  endforeach()
endfunction()

# kelmora_bench(name SOURCES ... [DEPS ...])
function(kelmora_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/bench")
  kelmora_warnings(${name})
endfunction()

# kelmora_fuzz(name SOURCES ... [DEPS ...] SEEDS folder)
# The smoke test runs the target over its seed folder for a few seconds.
function(kelmora_fuzz name)
  cmake_parse_arguments(ARG "" "SEEDS" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/fuzz")
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/fuzz")
  kelmora_warnings(${name})
  set(corpus "${CMAKE_CURRENT_BINARY_DIR}/${name}-corpus")
  file(MAKE_DIRECTORY "${corpus}")
  add_test(NAME ${name}
    COMMAND ${name} -max_total_time=5 -timeout=10 -rss_limit_mb=2048 "${corpus}" "${ARG_SEEDS}")
  set_tests_properties(${name} PROPERTIES LABELS fuzz-smoke TIMEOUT 120)
endfunction()

# Folders that several people add files to glob their sources, so nobody edits a shared list.
# kelmora_glob_library(name [DEPS ...] [PUBLIC_DEPS ...]): every *.cpp of the folder; no target
# while the folder has none.
function(kelmora_glob_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PUBLIC_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  if(sources)
    kelmora_library(${name} SOURCES ${sources} DEPS ${ARG_DEPS} PUBLIC_DEPS ${ARG_PUBLIC_DEPS})
  endif()
endfunction()

# kelmora_glob_test(name [PATTERN glob] [EXCLUDE glob] [SOURCES file...] [DEPS ...]
#                   [LABELS ...] [TIMEOUT s]): one test program of every file here that matches
# PATTERN (*_test.cpp by default) and not EXCLUDE, with the support files SOURCES names.
function(kelmora_glob_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT;PATTERN;EXCLUDE" "SOURCES;DEPS;LABELS" ${ARGN})
  if(NOT ARG_PATTERN)
    set(ARG_PATTERN "*_test.cpp")
  endif()
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${ARG_PATTERN}")
  if(ARG_EXCLUDE)
    file(GLOB excluded CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${ARG_EXCLUDE}")
    if(excluded)
      list(REMOVE_ITEM sources ${excluded})
    endif()
  endif()
  if(sources)
    list(APPEND sources ${ARG_SOURCES})
    set(extra "")
    if(ARG_TIMEOUT)
      set(extra TIMEOUT ${ARG_TIMEOUT})
    endif()
    kelmora_test(${name} SOURCES ${sources} DEPS ${ARG_DEPS} LABELS ${ARG_LABELS} ${extra})
  endif()
endfunction()

# kelmora_program_plugin(target): a window or scripting library that registers itself with a
# static object (see src/app/document_kind.h); the program and the GUI tests link it whole.
function(kelmora_program_plugin target)
  set_property(GLOBAL APPEND PROPERTY KELMORA_PROGRAM_PLUGINS ${target})
endfunction()

# kelmora_link_program_plugins(target): links every registered plugin library whole.
function(kelmora_link_program_plugins target)
  get_property(plugins GLOBAL PROPERTY KELMORA_PROGRAM_PLUGINS)
  foreach(plugin IN LISTS plugins)
    target_link_libraries(${target} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${plugin}>")
  endforeach()
endfunction()

# kelmora_include_direction_test(): after every target exists, writes each src/ target's folder,
# sources, direct link items and public headers (of a C library) to a manifest; the test
# "include_direction" fails when a file includes a header of a library its target does not
# link, a header of a C library other than its public ones, or when two libraries link each
# other. "include_direction_rules" tests the check itself.
function(kelmora_include_direction_test)
  get_property(targets GLOBAL PROPERTY KELMORA_SOURCE_TARGETS)
  set(manifest "")
  foreach(target IN LISTS targets)
    get_target_property(dir ${target} SOURCE_DIR)
    cmake_path(IS_PREFIX KELMORA_SOURCE_ROOT "${dir}" NORMALIZE in_src)
    if(NOT in_src)
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(links ${target} LINK_LIBRARIES)
    if(NOT links)
      set(links "")
    endif()
    get_target_property(public ${target} KELMORA_PUBLIC_HEADERS)
    if(NOT public)
      set(public "")
    endif()
    string(APPEND manifest "${target}|${dir}|${sources}|${links}|${public}\n")
  endforeach()
  set(file "${PROJECT_BINARY_DIR}/include_direction.txt")
  file(WRITE "${file}" "${manifest}")
  # The interpreter's target is local to the folder that found it: find it here too.
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME include_direction
    COMMAND Python3::Interpreter "${PROJECT_SOURCE_DIR}/cmake/check_include_direction.py"
            "${file}" "${KELMORA_SOURCE_ROOT}")
  set_tests_properties(include_direction PROPERTIES LABELS unit)
  add_test(NAME include_direction_rules
    COMMAND Python3::Interpreter "${PROJECT_SOURCE_DIR}/cmake/check_include_direction_test.py")
  set_tests_properties(include_direction_rules PROPERTIES LABELS unit)
endfunction()
