# Helpers shared by every folder of the build.

# With ORVALIS_LENIENT a target whose sources are missing is skipped with a warning instead of
# failing the configure step: for a developer's tree holding other people's half-written folders.
# Off by default, so a clean build always reports a missing file.
option(ORVALIS_LENIENT "Skip targets whose sources are missing" OFF)

# orvalis_sources_ready(<out> <name> <files...>)
function(orvalis_sources_ready out name)
  set(ok TRUE)
  if(NOT ARGN)
    set(ok FALSE)
  endif()
  foreach(f ${ARGN})
    if(NOT IS_ABSOLUTE ${f})
      set(f ${CMAKE_CURRENT_SOURCE_DIR}/${f})
    endif()
    if(NOT EXISTS ${f})
      set(ok FALSE)
    endif()
  endforeach()
  if(NOT ok AND ORVALIS_LENIENT)
    message(WARNING "skipping ${name}: sources missing")
  elseif(NOT ok)
    set(ok TRUE)
  endif()
  set(${out} ${ok} PARENT_SCOPE)
endfunction()

# orvalis_add_library(NAME <name> DIR <folder> LIBS <libs...>)
# One static library from every .cpp below a folder (new files are picked up by the glob).
function(orvalis_add_library)
  cmake_parse_arguments(A "" "NAME;DIR" "LIBS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${A_DIR}/*.cpp)
  orvalis_sources_ready(ok ${A_NAME} ${srcs})
  if(NOT ok)
    # An empty area: a library of one generated empty file keeps the folder's own settings valid.
    set(srcs ${CMAKE_CURRENT_BINARY_DIR}/${A_NAME}_empty.cpp)
    file(WRITE ${srcs} "")
  endif()
  add_library(${A_NAME} STATIC ${srcs})
  target_include_directories(${A_NAME} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/platform/include)
  target_link_libraries(${A_NAME} PUBLIC ${A_LIBS})
endfunction()

# The wrapper that runs a command on a virtual X display of its own with a small window manager
# (tests/common/on_display.sh), when xvfb-run and the window manager are installed.
find_program(ORVALIS_XVFB_RUN xvfb-run)
find_program(ORVALIS_TEST_WM evilwm)
if(ORVALIS_XVFB_RUN AND ORVALIS_TEST_WM)
  set(ORVALIS_ON_DISPLAY sh ${PROJECT_SOURCE_DIR}/tests/common/on_display.sh --wm)
else()
  set(ORVALIS_ON_DISPLAY "")
endif()

# orvalis_add_test(NAME <name> SOURCES <files...> LIBS <libs...> [ON_DISPLAY])
# A GoogleTest executable whose cases CTest runs one by one. With ON_DISPLAY every case runs on an
# X display of its own (Xvfb with a window manager); without xvfb-run its cases skip.
function(orvalis_add_test)
  cmake_parse_arguments(A "ON_DISPLAY;NO_EXIT_LEAK_CHECK" "NAME" "SOURCES;LIBS" ${ARGN})
  find_package(GTest REQUIRED)
  orvalis_sources_ready(ok ${A_NAME} ${A_SOURCES})
  if(NOT ok)
    return()
  endif()
  add_executable(${A_NAME} ${A_SOURCES})
  target_include_directories(${A_NAME} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/platform/include)
  target_link_libraries(${A_NAME} PRIVATE ${A_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  include(GoogleTest)
  # The tests' environment comes through env(1) as the launcher, which the discovery step and every
  # test command both use (a list of variables in the ENVIRONMENT property does not survive discovery).
  # Tests may look for the shared resource library beside the program: build it first.
  if(TARGET common_res)
    add_dependencies(${A_NAME} common_res)
  endif()
  set(headless 1)
  set(launcher "")
  if(A_ON_DISPLAY AND ORVALIS_ON_DISPLAY)
    set(headless 0)
    set(launcher ${ORVALIS_ON_DISPLAY})
  endif()
  set(test_env ORVALIS_HEADLESS=${headless} SDL_AUDIODRIVER=dummy ORVALIS_SOURCE_DIR=${PROJECT_SOURCE_DIR}
    ORVALIS_BUILD_DIR=${PROJECT_BINARY_DIR})
  if(ORVALIS_SANITIZE)
    # Leaks inside the system's drivers and libraries are not ours to report.
    list(APPEND test_env
      LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/sanitizer/lsan.supp:print_suppressions=0)
    if(A_NO_EXIT_LEAK_CHECK)
      # The leak checker's own tracer thread can crash at exit in these binaries (a fault of the
      # sanitizer runtime that depends on the process's stack layout, seen with Mesa's threads
      # alive); the address and undefined-behaviour checks stay on.
      list(APPEND test_env ASAN_OPTIONS=detect_leaks=0)
    endif()
  endif()
  set(emulator env ${test_env} ${launcher})
  set_target_properties(${A_NAME} PROPERTIES CROSSCOMPILING_EMULATOR "${emulator}")
  gtest_discover_tests(${A_NAME}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    DISCOVERY_TIMEOUT 60)
endfunction()

# orvalis_add_bench(NAME <name> SOURCES <files...> LIBS <libs...>)
function(orvalis_add_bench)
  cmake_parse_arguments(A "" "NAME" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  orvalis_sources_ready(ok ${A_NAME} ${A_SOURCES})
  if(NOT ok)
    return()
  endif()
  add_executable(${A_NAME} ${A_SOURCES})
  target_include_directories(${A_NAME} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/platform/include)
  target_link_libraries(${A_NAME} PRIVATE ${A_LIBS} benchmark::benchmark)
endfunction()

# Adds every <dir>/*/CMakeLists.txt.
function(orvalis_add_subdirs dir)
  file(GLOB subs LIST_DIRECTORIES true ${dir}/*)
  list(SORT subs)
  foreach(s ${subs})
    if(IS_DIRECTORY ${s} AND EXISTS ${s}/CMakeLists.txt)
      add_subdirectory(${s})
    endif()
  endforeach()
endfunction()
