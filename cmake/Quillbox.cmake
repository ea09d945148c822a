# Build helpers shared by every target.

set(QB_WARNINGS -Wall -Wextra -Wno-missing-field-initializers)

# lld links the test executables over their large static libraries in a
# fraction of ld's time.
find_program(QB_LLD ld.lld)
if(QB_LLD AND NOT QUILLBOX_FUZZ)
  add_link_options(-fuse-ld=lld)
endif()

# QUILLBOX_SHARED_LIBS builds the project's libraries as shared ones (the
# test build does): a change in a library then relinks that library, not
# every executable over it, and nothing relinks for a library whose exported
# symbols stayed as they were.
option(QUILLBOX_SHARED_LIBS "Build the project's libraries shared" OFF)
if(QUILLBOX_SHARED_LIBS AND NOT QUILLBOX_FUZZ)
  set(QB_LIBRARY_KIND SHARED)
  set(CMAKE_LINK_DEPENDS_NO_SHARED ON)
else()
  set(QB_LIBRARY_KIND STATIC)
endif()

# QUILLBOX_SANITIZE=address,undefined (or thread) builds every target with
# those sanitizers; scripts/sanitize does it in a build folder of its own, since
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
# they share (the store's, the window's, Qt's widgets) are parsed once a
# batch, not once a file. Every library and test executable is built so,
# new files included; ALONE keeps a target's files apart, and a file with
# SKIP_UNITY_BUILD_INCLUSION (its own compile definitions, say) stays out.
# The files of a target keep the names of their file-local helpers apart.
option(QUILLBOX_UNITY "Compile every target in batches (ALONE keeps one apart)" ON)
set(QB_UNITY_BATCH 8 CACHE STRING "Files per batch of a unity build")

# qb_unity(<target> [BATCH n]): n files a batch (QB_UNITY_BATCH by default).
function(qb_unity target)
  if(NOT QUILLBOX_UNITY OR QUILLBOX_FUZZ)
    return()
  endif()
  cmake_parse_arguments(U "" "BATCH" "" ${ARGN})
  if(NOT U_BATCH)
    set(U_BATCH ${QB_UNITY_BATCH})
  endif()
  # Batches of our own that include the files by their path in the tree:
  # CMake's name them by absolute path, so a clone in another folder would
  # miss the compiler cache for every batch.
  get_target_property(srcs ${target} SOURCES)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_batches)
  set(batches "")
  set(content "")
  set(count 0)
  set(index 0)
  set(taken "")
  foreach(src IN LISTS srcs)
    if(NOT src MATCHES "\\.cpp$")
      continue()
    endif()
    get_source_file_property(alone ${src} SKIP_UNITY_BUILD_INCLUSION)
    if(alone)
      continue()
    endif()
    get_filename_component(abs ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${abs})
    list(APPEND taken ${abs})
    string(APPEND content "#include \"${rel}\"\n")
    math(EXPR count "${count} + 1")
    if(count EQUAL U_BATCH)
      file(CONFIGURE OUTPUT ${dir}/batch_${index}.cpp CONTENT "${content}")
      list(APPEND batches ${dir}/batch_${index}.cpp)
      math(EXPR index "${index} + 1")
      set(content "")
      set(count 0)
    endif()
  endforeach()
  # The moc output joins the last batch: compiled on its own, it reads the
  # precompiled header and the target's headers once more for little code.
  get_target_property(automoc ${target} AUTOMOC)
  get_target_property(autogen_dir ${target} AUTOGEN_BUILD_DIR)
  if(automoc AND NOT autogen_dir AND (count GREATER 0 OR index GREATER 0))
    set(mocs ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp)
    string(APPEND content "#include \"../${target}_autogen/mocs_compilation.cpp\"\n")
    set_source_files_properties(${mocs} PROPERTIES HEADER_FILE_ONLY ON)
    set(count 1)
  endif()
  if(count GREATER 0)
    file(CONFIGURE OUTPUT ${dir}/batch_${index}.cpp CONTENT "${content}")
    list(APPEND batches ${dir}/batch_${index}.cpp)
  endif()
  set_source_files_properties(${taken} PROPERTIES HEADER_FILE_ONLY ON)
  target_sources(${target} PRIVATE ${batches})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  # g++ takes a batch's included files for headers and warns about every
  # coroutine frame that holds a file-local type.
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
endfunction()

# The interface libraries' one: the shared header and Qt's widgets.
add_library(qb_pch_ui STATIC ${PROJECT_SOURCE_DIR}/cmake/pch.cpp)
target_link_libraries(qb_pch_ui PUBLIC Qt6::Core Qt6::Network Qt6::Widgets QCoro6::Core)
target_compile_options(qb_pch_ui PRIVATE ${QB_WARNINGS})
target_precompile_headers(qb_pch_ui PRIVATE ${PROJECT_SOURCE_DIR}/cmake/pch_ui.h)
set_target_properties(qb_pch_ui PROPERTIES AUTOMOC OFF)

# qb_use_pch(<target> [WIDGETS]): WIDGETS for targets that use Qt's widgets.
function(qb_use_pch target)
  if(QUILLBOX_FUZZ)
    return()
  endif()
  if("WIDGETS" IN_LIST ARGN)
    target_precompile_headers(${target} REUSE_FROM qb_pch_ui)
  else()
    target_precompile_headers(${target} REUSE_FROM qb_pch)
  endif()
endfunction()

# The tests' own code is glue around the libraries, which keep their
# optimisation; built with less, it compiles in a fraction of the time
# (-Og: an eighth less than -O1, and objects a quarter the size of -O0's).
set(QB_TEST_OPTIMIZE "-Og" CACHE STRING "Optimisation of the tests' own code")
if(GTest_FOUND)
  add_library(qb_pch_test STATIC ${PROJECT_SOURCE_DIR}/cmake/pch.cpp)
  target_link_libraries(qb_pch_test PUBLIC Qt6::Core Qt6::Network Qt6::Widgets QCoro6::Core qb_qt_test GTest::gtest GTest::gmock)
  target_compile_options(qb_pch_test PRIVATE ${QB_WARNINGS} ${QB_TEST_OPTIMIZE} -Wno-maybe-uninitialized)
  target_precompile_headers(qb_pch_test PRIVATE ${PROJECT_SOURCE_DIR}/cmake/pch_test.h)
  set_target_properties(qb_pch_test PROPERTIES AUTOMOC OFF)
endif()

# Test executables and their support libraries: the tests' precompiled
# header and optimisation. They link what the header holds.
function(qb_use_test_pch target)
  # g++ 12 at -Og takes optional<QString> members for uninitialised.
  target_compile_options(${target} PRIVATE ${QB_TEST_OPTIMIZE} -Wno-maybe-uninitialized)
  target_link_libraries(${target} PRIVATE Qt6::Widgets qb_qt_test GTest::gtest GTest::gmock)
  if(NOT QUILLBOX_FUZZ)
    target_precompile_headers(${target} REUSE_FROM qb_pch_test)
  endif()
endfunction()

# qb_use_store_fixture(<target>): a test executable over the real store takes
# the store's test-support library and the tests' precompiled header with the
# store fixture's headers in it (tests/mail/store), which every batch of such
# an executable would otherwise read again.
function(qb_use_store_fixture target)
  target_link_libraries(${target} PRIVATE qb_testsupport_store)
  if(NOT QUILLBOX_FUZZ)
    # Set once every folder is read: the header's target may come later.
    cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]] CALL
      set_target_properties ${target} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM qb_pch_test_store)")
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

# qb_add_library(<name> [ALONE] [BATCH n] [DEPS ...] [PRIVATE_DEPS ...])
# Takes every .cpp/.h in the calling folder (not in sub-folders that have
# a CMakeLists.txt of their own). Its files are compiled in batches unless
# ALONE (UNITY is the default and still taken); BATCH n files a batch for a
# library whose files are heavy beside the headers they share.
function(qb_add_library name)
  cmake_parse_arguments(A "UNITY;ALONE" "BATCH" "DEPS;PRIVATE_DEPS;SOURCES" ${ARGN})
  if(A_SOURCES)
    set(srcs ${A_SOURCES})
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  endif()
  add_library(${name} ${QB_LIBRARY_KIND} ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
  target_compile_options(${name} PRIVATE ${QB_WARNINGS})
  if("Qt6::Widgets" IN_LIST A_DEPS OR "Qt6::Widgets" IN_LIST A_PRIVATE_DEPS)
    qb_use_pch(${name} WIDGETS)
  else()
    qb_use_pch(${name})
  endif()
  if(A_ALONE)
  elseif(A_BATCH)
    qb_unity(${name} BATCH ${A_BATCH})
  else()
    qb_unity(${name})
  endif()
endfunction()

# Test files are small beside the headers they share, so their batches are
# bigger than the libraries'.
set(QB_TEST_UNITY_BATCH 16 CACHE STRING "Files per batch of a test executable")

# qb_add_test(<name> [GUI] [OWN_BUS] [ALONE] [BATCH n] [DEPS ...] [LABELS ...] [TIMEOUT s]
#             [COST s] [ENV VAR=value ...] [PROGRAMS VAR=target ...])
# OWN_BUS runs the executable on a session bus of its own, for tests that
# start a service other tests would otherwise reach (or have started) first.
# PROGRAMS builds those targets first and hands their paths in the test's
# environment: compiled in, a path of this checkout would keep the objects
# out of the compiler cache of any other.
# COST is about how long the test runs, in seconds: a run with no timings of
# its own yet (a fresh clone) starts the longest first instead of ending on
# them with the other cores idle.
# One GoogleTest executable per library; CTest runs it as one test so that
# suites sharing a costly server start it once.
function(qb_add_test name)
  cmake_parse_arguments(A "GUI;ALONE;OWN_BUS" "TIMEOUT;BATCH;COST" "DEPS;LABELS;SOURCES;ENV;PROGRAMS" ${ARGN})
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
  qb_use_test_pch(${name})
  # Test files share the store's and the window's large headers: batched,
  # they are parsed once a batch. ALONE keeps a test's files apart.
  if(NOT A_BATCH)
    set(A_BATCH ${QB_TEST_UNITY_BATCH})
  endif()
  if(NOT A_ALONE)
    qb_unity(${name} BATCH ${A_BATCH})
  endif()
  foreach(program IN LISTS A_PROGRAMS)
    string(REPLACE "=" ";" program ${program})
    list(GET program 0 variable)
    list(GET program 1 program_target)
    add_dependencies(${name} ${program_target})
    list(APPEND A_ENV "${variable}=$<TARGET_FILE:${program_target}>")
  endforeach()
  if(A_OWN_BUS)
    add_test(NAME ${name} COMMAND dbus-run-session -- $<TARGET_FILE:${name}> --gtest_brief=1)
  else()
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  if(QUILLBOX_SANITIZE MATCHES "thread")
    # Code under ThreadSanitizer runs five to fifteen times slower.
    math(EXPR A_TIMEOUT "${A_TIMEOUT} * 8")
  elseif(QUILLBOX_SANITIZE)
    # Sanitized code runs two to five times slower.
    math(EXPR A_TIMEOUT "${A_TIMEOUT} * 4")
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${A_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QTWEBENGINE_DISABLE_SANDBOX=1;QB_SOURCE_DIR=${PROJECT_SOURCE_DIR};${A_ENV}")
  if(A_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${A_LABELS}")
  endif()
  if(A_COST)
    set_tests_properties(${name} PROPERTIES COST ${A_COST})
  endif()
endfunction()
