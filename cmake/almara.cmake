# One warning list for the whole tree, and small helpers to declare a module and its tests.

set(ALMARA_WARNINGS
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align -Wunused
  -Woverloaded-virtual -Wnull-dereference -Wdouble-promotion -Wformat=2
  -Wimplicit-fallthrough -Wmisleading-indentation
  # Designated initializers ({.Title = ...}) may leave fields at their defaults on purpose.
  -Wno-missing-field-initializers)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # Lock annotations (ABSL_GUARDED_BY and friends) are checked wherever clang compiles.
  list(APPEND ALMARA_WARNINGS -Wthread-safety)
endif()
if(ALMARA_WERROR)
  list(APPEND ALMARA_WARNINGS -Werror)
endif()

function(almara_warnings target)
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${ALMARA_WARNINGS}>)
endfunction()

# In ThreadSanitizer builds, makes TSan see absl::Mutex (Debian's build lacks its annotations):
# call for every program that runs threads.
function(almara_tsan_support target)
  if(ALMARA_SANITIZE MATCHES "thread")
    target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src/testing/tsan_absl_mutex.cc)
    target_link_libraries(${target} PRIVATE absl::synchronization ${CMAKE_DL_LIBS})
  endif()
endfunction()

# almara_module(NAME SOURCES a.cc b.cc DEPS other libs)
# Declares the static library almara_<NAME>.
function(almara_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS" ${ARGN})
  add_library(almara_${name} STATIC ${M_SOURCES})
  target_link_libraries(almara_${name} PUBLIC ${M_DEPS})
  almara_warnings(almara_${name})
  set_property(GLOBAL APPEND PROPERTY ALMARA_MODULES almara_${name})
endfunction()

# almara_test(NAME SOURCES a_test.cc DEPS almara_x [LABELS l] [RESOURCE_LOCK r] [TIMEOUT s])
# One GoogleTest binary, registered as one CTest test run from the source root so tests can
# reach ../shared/testdata.
function(almara_test name)
  if(NOT ALMARA_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;DEPS;LABELS;RESOURCE_LOCK" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  almara_warnings(${name})
  almara_tsan_support(${name})
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "ALMARA_SOURCE_DIR=${CMAKE_SOURCE_DIR};ALMARA_BINARY_DIR=${CMAKE_BINARY_DIR}")
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
  if(T_RESOURCE_LOCK)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${T_RESOURCE_LOCK}")
  endif()
endfunction()

# almara_browser_test(NAME SCRIPT tests/browser/x.test.mjs [TIMEOUT s] [ENVIRONMENT A=1 B=2 ...])
# A Node script that drives headless Chromium (playwright-core, installed by scripts/setup), run
# from the source root; it exits 77 to skip when no browser can start.
function(almara_browser_test name)
  if(NOT ALMARA_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "SCRIPT;TIMEOUT" "ENVIRONMENT" ${ARGN})
  find_program(ALMARA_NODE node)
  add_test(NAME ${name} COMMAND ${ALMARA_NODE} ${CMAKE_SOURCE_DIR}/${T_SCRIPT}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 180)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} SKIP_RETURN_CODE 77
    ENVIRONMENT "${T_ENVIRONMENT}")
endfunction()

# Adds every subfolder of the current folder that has a CMakeLists.txt (tools, benchmarks).
function(almara_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
