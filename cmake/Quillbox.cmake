# Build helpers shared by every target.

set(QB_WARNINGS -Wall -Wextra -Wno-missing-field-initializers)

# QUILLBOX_SANITIZE=address,undefined builds every target with those
# sanitizers; scripts/sanitize does it in a build folder of its own, since
# nothing of a sanitized build can be mixed with a plain one.
set(QUILLBOX_SANITIZE "" CACHE STRING "Sanitizers to build with, e.g. address,undefined")
if(QUILLBOX_SANITIZE)
  add_compile_options(-fsanitize=${QUILLBOX_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${QUILLBOX_SANITIZE})
  add_compile_definitions(QB_SANITIZED=1)
endif()

# Qt's test library stamps every user with its source and build folders as
# macros (for QFINDTESTDATA, which nothing here uses), so no object compiled
# in one checkout could come out of the compiler cache in another. This
# wrapper takes the library without them.
add_library(qb_qt_test INTERFACE)
target_link_libraries(qb_qt_test INTERFACE "$<TARGET_FILE:Qt6::Test>" Qt6::Core Qt6::Gui)
target_include_directories(qb_qt_test SYSTEM INTERFACE "$<TARGET_PROPERTY:Qt6::Test,INTERFACE_INCLUDE_DIRECTORIES>")
target_compile_definitions(qb_qt_test INTERFACE QT_TESTLIB_LIB)

# One precompiled header, built once and reused by every target with the same flags.
add_library(qb_pch STATIC ${PROJECT_SOURCE_DIR}/cmake/pch.cpp)
target_link_libraries(qb_pch PUBLIC Qt6::Core Qt6::Network QCoro6::Core)
target_compile_options(qb_pch PRIVATE ${QB_WARNINGS})
target_precompile_headers(qb_pch PRIVATE ${PROJECT_SOURCE_DIR}/cmake/pch.h)
set_target_properties(qb_pch PROPERTIES AUTOMOC OFF)

# A unity build compiles a target's files a batch at a time, so the headers
# they share (the store's above all) are parsed once a batch, not once a
# file. Targets with many files behind large headers ask for it with UNITY;
# their files keep the names of their file-local helpers apart.
option(QUILLBOX_UNITY "Compile the targets that ask for it in batches" ON)
set(QB_UNITY_BATCH 8 CACHE STRING "Files per batch of a unity build")

function(qb_unity target)
  if(QUILLBOX_UNITY AND NOT QUILLBOX_FUZZ)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QB_UNITY_BATCH})
    # g++ takes a batch's included files for headers and warns about every
    # coroutine frame that holds a file-local type.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

function(qb_use_pch target)
  if(NOT QUILLBOX_FUZZ)
    target_precompile_headers(${target} REUSE_FROM qb_pch)
  endif()
endfunction()

function(qb_add_subdirectories root)
  file(GLOB_RECURSE lists CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${root}/*/CMakeLists.txt)
  list(SORT lists)
  foreach(l ${lists})
    get_filename_component(dir ${l} DIRECTORY)
    add_subdirectory(${dir})
  endforeach()
endfunction()

# qb_add_library(<name> [DEPS ...] [PRIVATE_DEPS ...])
# Takes every .cpp/.h in the calling folder (not in sub-folders that have
# a CMakeLists.txt of their own).
function(qb_add_library name)
  cmake_parse_arguments(A "UNITY" "" "DEPS;PRIVATE_DEPS;SOURCES" ${ARGN})
  if(A_SOURCES)
    set(srcs ${A_SOURCES})
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
  target_compile_options(${name} PRIVATE ${QB_WARNINGS})
  qb_use_pch(${name})
  if(A_UNITY)
    qb_unity(${name})
  endif()
endfunction()

# qb_add_test(<name> [GUI] [OWN_BUS] [DEPS ...] [LABELS ...] [TIMEOUT s])
# OWN_BUS runs the executable on a session bus of its own, for tests that
# start a service other tests would otherwise reach (or have started) first.
# One GoogleTest executable per library; CTest runs it as one test so that
# suites sharing a costly server start it once.
function(qb_add_test name)
  cmake_parse_arguments(A "GUI;UNITY;OWN_BUS" "TIMEOUT" "DEPS;LABELS;SOURCES;ENV" ${ARGN})
  if(A_SOURCES)
    set(srcs ${A_SOURCES})
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  endif()
  add_executable(${name} ${srcs})
  if(A_GUI)
    target_link_libraries(${name} PRIVATE qb_testmain_gui)
  else()
    target_link_libraries(${name} PRIVATE qb_testmain)
  endif()
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  target_compile_options(${name} PRIVATE ${QB_WARNINGS})
  qb_use_pch(${name})
  if(A_UNITY)
    qb_unity(${name})
  endif()
  if(A_OWN_BUS)
    add_test(NAME ${name} COMMAND dbus-run-session -- $<TARGET_FILE:${name}> --gtest_brief=1)
  else()
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  if(QUILLBOX_SANITIZE)
    # Sanitized code runs two to five times slower.
    math(EXPR A_TIMEOUT "${A_TIMEOUT} * 4")
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${A_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QTWEBENGINE_DISABLE_SANDBOX=1;QB_SOURCE_DIR=${PROJECT_SOURCE_DIR};${A_ENV}")
  if(A_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${A_LABELS}")
  endif()
endfunction()
