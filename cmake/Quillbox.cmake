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
  # A library that calls what it doesn't link fails here, not in whichever
  # executable happens to link it without the other. The sanitizers' run-time
  # comes with the executables, so their builds leave it out.
  if(NOT QUILLBOX_SANITIZE)
    string(APPEND CMAKE_SHARED_LINKER_FLAGS " -Wl,--no-undefined")
  endif()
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
# batch, not once a file. Every target of more than one file is built so
# (the tests' support libraries too), new files included; ALONE keeps a target's files apart, and a file with
# SKIP_UNITY_BUILD_INCLUSION (its own compile definitions, say) stays out.
# The files of a target keep the names of their file-local helpers apart.
option(QUILLBOX_UNITY "Compile every target in batches (ALONE keeps one apart)" ON)
set(QB_UNITY_BATCH 8 CACHE STRING "Files per batch of a unity build")

# A change of a header compiles again every batch holding a file that
# reaches it, so the files of a target are ordered by which of these headers
# they reach (through the project's headers) and cut into batches in that
# order: the users of one share as few batches as their number allows. The
# first named counts most; paths are from the source root.
set(QB_UNITY_GROUP_HEADERS src/mail/store/MailStore.h src/mail/model/MailMessage.h
  CACHE STRING "Headers whose users a unity build keeps in batches of their own")

# What each file includes is read once a configure and kept in the build
# folder with the file's time, so a configure reads only the files changed.
set(_qb_include_cache ${CMAKE_BINARY_DIR}/QbUnityIncludes.cmake)
if(EXISTS ${_qb_include_cache})
  include(${_qb_include_cache})
endif()
set_property(GLOBAL PROPERTY _qb_include_scanned "")
list(LENGTH QB_UNITY_GROUP_HEADERS _n)
foreach(_h IN LISTS QB_UNITY_GROUP_HEADERS)
  list(FIND QB_UNITY_GROUP_HEADERS ${_h} _i)
  math(EXPR _bit "1 << (${_n} - 1 - ${_i})")
  set_property(GLOBAL PROPERTY _qb_group_bit_${_h} ${_bit})
endforeach()

# _qb_includes(<file> <var>): the project files a file includes (paths
# from the source root), as the compiler finds its quoted includes.
function(_qb_includes file var)
  string(MAKE_C_IDENTIFIER "${file}" key)
  file(TIMESTAMP ${PROJECT_SOURCE_DIR}/${file} stamp "%s" UTC)
  if(NOT stamp)
    # Gone since it was last read.
    set(${var} "" PARENT_SCOPE)
    return()
  endif()
  set(found ${_qb_includes_${key}})
  if(found)
    list(POP_FRONT found found_stamp)
  endif()
  if(NOT found_stamp STREQUAL stamp)
    file(STRINGS ${PROJECT_SOURCE_DIR}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    get_filename_component(dir ${PROJECT_SOURCE_DIR}/${file} DIRECTORY)
    set(found "")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" name "${line}")
      set(path "")
      foreach(base ${dir} ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR})
        if(EXISTS ${base}/${name})
          cmake_path(SET path NORMALIZE ${base}/${name})
          break()
        endif()
      endforeach()
      if(NOT path AND NOT name MATCHES "/")
        # Found through a target's include folders ("StoreFixture.h" from
        # any test folder): every header of that name.
        get_property(named GLOBAL PROPERTY _qb_headers_named SET)
        if(NOT named)
          file(GLOB_RECURSE headers ${PROJECT_SOURCE_DIR}/src/*.h ${PROJECT_SOURCE_DIR}/tests/*.h ${PROJECT_SOURCE_DIR}/bench/*.h)
          list(FILTER headers EXCLUDE REGEX "/node_modules/")
          foreach(header IN LISTS headers)
            get_filename_component(n ${header} NAME)
            set_property(GLOBAL APPEND PROPERTY _qb_header_named_${n} ${header})
          endforeach()
          set_property(GLOBAL PROPERTY _qb_headers_named 1)
        endif()
        get_property(path GLOBAL PROPERTY _qb_header_named_${name})
      endif()
      foreach(p IN LISTS path)
        file(RELATIVE_PATH p ${PROJECT_SOURCE_DIR} ${p})
        list(APPEND found ${p})
      endforeach()
    endforeach()
  endif()
  string(REPLACE ";" " " written "${found}")
  set_property(GLOBAL APPEND PROPERTY _qb_include_scanned "set(_qb_includes_${key} ${stamp} ${written})")
  set(${var} ${found} PARENT_SCOPE)
endfunction()

# _qb_reach(<file> <var>): the bits of the grouping headers a file (a path
# from the source root) reaches.
function(_qb_reach file var)
  get_property(bits GLOBAL PROPERTY _qb_reach_${file})
  if(NOT "${bits}" STREQUAL "")
    set(${var} ${bits} PARENT_SCOPE)
    return()
  endif()
  # A cycle of includes ends here.
  set_property(GLOBAL PROPERTY _qb_reach_${file} 0)
  get_property(bits GLOBAL PROPERTY _qb_group_bit_${file})
  if(NOT bits)
    set(bits 0)
  endif()
  _qb_includes(${file} includes)
  foreach(header IN LISTS includes)
    _qb_reach(${header} more)
    math(EXPR bits "${bits} | ${more}")
  endforeach()
  set_property(GLOBAL PROPERTY _qb_reach_${file} ${bits})
  set(${var} ${bits} PARENT_SCOPE)
endfunction()

function(_qb_save_includes)
  get_property(lines GLOBAL PROPERTY _qb_include_scanned)
  list(REMOVE_DUPLICATES lines)
  list(JOIN lines "\n" content)
  file(CONFIGURE OUTPUT ${_qb_include_cache} CONTENT "${content}\n" @ONLY)
endfunction()
# The shared test executables are made once every folder has named its
# tests (qb_add_test ... IN), before the includes they read are kept.
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _qb_make_test_executables)
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _qb_save_includes)

# _qb_cut_sizes(<var> <total> <batch> [LAST]): the sizes of <total> files
# cut into batches of <batch>, the short one first (LAST: last).
function(_qb_cut_sizes var total batch)
  set(sizes "")
  math(EXPR full "${total} / ${batch}")
  math(EXPR short "${total} % ${batch}")
  if(short GREATER 0 AND NOT "LAST" IN_LIST ARGN)
    list(APPEND sizes ${short})
  endif()
  set(i 0)
  while(i LESS full)
    list(APPEND sizes ${batch})
    math(EXPR i "${i} + 1")
  endwhile()
  if(short GREATER 0 AND "LAST" IN_LIST ARGN)
    list(APPEND sizes ${short})
  endif()
  set(${var} ${sizes} PARENT_SCOPE)
endfunction()

# _qb_even_sizes(<var> <total> <count>): the sizes of <total> files in
# <count> batches as even as they go, the wider first.
function(_qb_even_sizes var total count)
  set(sizes "")
  math(EXPR base "${total} / ${count}")
  math(EXPR wider "${total} % ${count}")
  set(i 0)
  while(i LESS count)
    if(i LESS wider)
      math(EXPR size "${base} + 1")
    else()
      set(size ${base})
    endif()
    list(APPEND sizes ${size})
    math(EXPR i "${i} + 1")
  endwhile()
  set(${var} ${sizes} PARENT_SCOPE)
endfunction()

# _qb_batches_hit(<var> <sizes> <bits>...): for files with these bits cut
# into batches of <sizes> (a list, first to last), the batches holding a
# user of each grouping header, summed over the headers.
function(_qb_batches_hit var sizes)
  set(hit 0)
  set(seen 0)
  list(POP_FRONT sizes count)
  foreach(bits IN LISTS ARGN)
    math(EXPR seen "${seen} | ${bits}")
    math(EXPR count "${count} - 1")
    if(count EQUAL 0)
      while(seen GREATER 0)
        math(EXPR hit "${hit} + (${seen} & 1)")
        math(EXPR seen "${seen} >> 1")
      endwhile()
      list(POP_FRONT sizes count)
    endif()
  endforeach()
  while(seen GREATER 0)
    math(EXPR hit "${hit} + (${seen} & 1)")
    math(EXPR seen "${seen} >> 1")
  endwhile()
  set(${var} ${hit} PARENT_SCOPE)
endfunction()

# qb_unity(<target> [BATCH n] [GROUPS k] [FOLD]): n files a batch
# (QB_UNITY_BATCH by default), grouped by the first k of
# QB_UNITY_GROUP_HEADERS (all). FOLD, for a target whose every batch a
# change of a grouping header compiles again anyway (its precompiled header
# holds it), spreads the files of a short last batch over the others while
# none grows by more than a quarter: a batch of its own would be one more
# object to compile at every such change.
function(qb_unity target)
  if(NOT QUILLBOX_UNITY OR QUILLBOX_FUZZ)
    return()
  endif()
  cmake_parse_arguments(U "FOLD" "BATCH;GROUPS" "" ${ARGN})
  if(NOT U_BATCH)
    set(U_BATCH ${QB_UNITY_BATCH})
  endif()
  list(LENGTH QB_UNITY_GROUP_HEADERS headers)
  if("${U_GROUPS}" STREQUAL "" OR U_GROUPS GREATER headers)
    set(U_GROUPS ${headers})
  endif()
  math(EXPR mask "((1 << ${headers}) - 1) & ~((1 << (${headers} - ${U_GROUPS})) - 1)")
  # Batches of our own that include the files by their path in the tree:
  # CMake's name them by absolute path, so a clone in another folder would
  # miss the compiler cache for every batch.
  get_target_property(srcs ${target} SOURCES)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_batches)
  set(taken "")
  set(keys "")
  set(moc_bits 0)
  foreach(src IN LISTS srcs)
    get_filename_component(abs ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    if(src MATCHES "\\.h$")
      # What the moc output of the target's headers reaches.
      file(STRINGS ${abs} mocked REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE" LIMIT_COUNT 1)
      if(mocked)
        file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${abs})
        _qb_reach(${rel} bits)
        math(EXPR moc_bits "${moc_bits} | ${bits}")
      endif()
      continue()
    endif()
    if(NOT src MATCHES "\\.cpp$")
      continue()
    endif()
    get_source_file_property(alone ${src} SKIP_UNITY_BUILD_INCLUSION)
    if(alone)
      continue()
    endif()
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${abs})
    list(APPEND taken ${abs})
    _qb_reach(${rel} bits)
    math(EXPR key "${bits} & ${mask}")
    list(APPEND keys ${key})
    list(APPEND plain_keys ${bits})
    list(APPEND plain "#include \"${rel}\"\n")
    list(APPEND group_${key} "#include \"${rel}\"\n")
    list(APPEND group_bits_${key} ${bits})
  endforeach()
  # The moc output joins a batch: compiled on its own, it reads the
  # precompiled header and the target's headers once more for little code.
  get_target_property(automoc ${target} AUTOMOC)
  get_target_property(autogen_dir ${target} AUTOGEN_BUILD_DIR)
  if(automoc AND NOT autogen_dir AND taken)
    set(mocs ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp)
    set_source_files_properties(${mocs} PROPERTIES HEADER_FILE_ONLY ON)
    set(line "#include \"../${target}_autogen/mocs_compilation.cpp\"\n")
    math(EXPR key "${moc_bits} & ${mask}")
    list(APPEND keys ${key})
    list(APPEND plain_keys ${moc_bits})
    list(APPEND plain ${line})
    list(APPEND group_${key} ${line})
    list(APPEND group_bits_${key} ${moc_bits})
  endif()
  # Users of the first grouping header last, and the batches cut from the
  # end: the short batch is the first, so each group spans the fewest.
  list(REMOVE_DUPLICATES keys)
  list(SORT keys COMPARE NATURAL)
  set(lines "")
  set(sorted_keys "")
  foreach(key IN LISTS keys)
    list(APPEND lines ${group_${key}})
    list(APPEND sorted_keys ${group_bits_${key}})
  endforeach()
  list(LENGTH lines total)
  # The number of files in each batch, first to last.
  set(sizes "")
  math(EXPR count "${total} % ${U_BATCH}")
  set(folded 0)
  if(U_FOLD AND count GREATER 0 AND total GREATER U_BATCH)
    math(EXPR folded "${total} / ${U_BATCH}")
    math(EXPR widest "(${total} + ${folded} - 1) / ${folded}")
    math(EXPR most "${U_BATCH} + ${U_BATCH} / 4")
    if(widest GREATER most)
      set(folded 0)
    endif()
  endif()
  if(folded)
    # Every batch is compiled again at a change of either header: the
    # order does not matter, the number of batches does.
    _qb_even_sizes(sizes ${total} ${folded})
  else()
    _qb_cut_sizes(sizes ${total} ${U_BATCH})
    # The users of the first grouping header (the last files) share batches
    # up to half as wide again when that makes fewer of them: a change of
    # that header, the most compiled again, compiles fewer batches, and a
    # change of one of its users a batch of at most that many files.
    set(users 0)
    # (Only when the files are grouped by that header at all.)
    math(EXPR first_bit "(1 << (${headers} - 1)) & ${mask}")
    foreach(bits IN LISTS sorted_keys)
      math(EXPR used "${bits} & ${first_bit}")
      if(NOT used EQUAL 0)
        math(EXPR users "${users} + 1")
      endif()
    endforeach()
    math(EXPR wide "${U_BATCH} + ${U_BATCH} / 2")
    math(EXPR narrow_count "(${users} + ${U_BATCH} - 1) / ${U_BATCH}")
    math(EXPR wide_count "(${users} + ${wide} - 1) / ${wide}")
    if(wide_count LESS narrow_count)
      math(EXPR rest "${total} - ${users}")
      _qb_cut_sizes(sizes ${rest} ${U_BATCH})
      _qb_even_sizes(user_sizes ${users} ${wide_count})
      list(APPEND sizes ${user_sizes})
    endif()
    # A target whose files are batched as well in the order of their names
    # keeps that order (and its batches).
    _qb_batches_hit(grouped "${sizes}" ${sorted_keys})
    _qb_cut_sizes(named_sizes ${total} ${U_BATCH} LAST)
    _qb_batches_hit(named "${named_sizes}" ${plain_keys})
    if(NOT grouped LESS named)
      set(lines ${plain})
      set(sizes ${named_sizes})
    endif()
  endif()
  set(batches "")
  set(content "")
  set(index 0)
  list(POP_FRONT sizes count)
  foreach(line IN LISTS lines)
    string(APPEND content "${line}")
    math(EXPR count "${count} - 1")
    if(count EQUAL 0)
      file(CONFIGURE OUTPUT ${dir}/batch_${index}.cpp CONTENT "${content}")
      list(APPEND batches ${dir}/batch_${index}.cpp)
      math(EXPR index "${index} + 1")
      set(content "")
      list(POP_FRONT sizes count)
    endif()
  endforeach()
  if(content)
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
  # The header holds Qt Network's and QCoro's names: a library over it
  # compiles with them whether or not its own code uses them, rather than
  # through a project link that it doesn't call.
  if("WIDGETS" IN_LIST ARGN)
    target_precompile_headers(${target} REUSE_FROM qb_pch_ui)
    target_link_libraries(${target} PRIVATE Qt6::Core Qt6::Network Qt6::Widgets QCoro6::Core)
  else()
    target_precompile_headers(${target} REUSE_FROM qb_pch)
    target_link_libraries(${target} PRIVATE Qt6::Core Qt6::Network QCoro6::Core)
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

# qb_add_subdirectories(<root> [EXCLUDE_FROM_ALL]): every folder under root
# with a CMakeLists.txt; EXCLUDE_FROM_ALL leaves their targets out of the
# default build (what another target needs is still built).
function(qb_add_subdirectories root)
  file(GLOB_RECURSE lists CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${root}/*/CMakeLists.txt)
  list(SORT lists)
  foreach(l ${lists})
    get_filename_component(dir ${l} DIRECTORY)
    if("EXCLUDE_FROM_ALL" IN_LIST ARGN)
      add_subdirectory(${dir} EXCLUDE_FROM_ALL)
    else()
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# qb_add_library(<name> [ALONE] [BATCH n] [GROUPS k] [DEPS ...] [PRIVATE_DEPS ...])
# Takes every .cpp/.h in the calling folder (not in sub-folders that have
# a CMakeLists.txt of their own). Like every target, it is compiled in
# batches (see qb_unity) unless ALONE; BATCH n files a batch for a
# library whose files are heavy beside the headers they share; GROUPS k
# groups its files by the first k grouping headers only (see qb_unity).
function(qb_add_library name)
  cmake_parse_arguments(A "ALONE" "BATCH;GROUPS" "DEPS;PRIVATE_DEPS;SOURCES" ${ARGN})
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
  if(NOT A_BATCH)
    set(A_BATCH ${QB_UNITY_BATCH})
  endif()
  if(NOT A_ALONE)
    qb_unity(${name} BATCH ${A_BATCH} GROUPS "${A_GROUPS}")
  endif()
endfunction()

# Test files are small beside the headers they share, so their batches are
# bigger than the libraries'.
set(QB_TEST_UNITY_BATCH 16 CACHE STRING "Files per batch of a test executable")

# Test executables are shared by the test folders of one area: a change in a
# library relinks one executable of the area, not one a folder, and a batch
# can hold files of several folders. CTest still runs each folder as a test
# of its own (its name, time-out, cost and bus), the executable started with
# QB_TEST_FOLDER so that it runs only the tests defined in that folder.
# qb_test_executable(<name> [GUI] [STORE_FIXTURE]): a shared test executable;
# GUI for the widgets' test main, STORE_FIXTURE for the store tests' fixture
# and its precompiled header (see qb_use_store_fixture).
function(qb_test_executable name)
  cmake_parse_arguments(A "GUI;STORE_FIXTURE" "" "" ${ARGN})
  set_property(GLOBAL APPEND PROPERTY _qb_test_groups ${name})
  set_property(GLOBAL PROPERTY _qb_test_group_gui_${name} ${A_GUI})
  set_property(GLOBAL PROPERTY _qb_test_group_store_${name} ${A_STORE_FIXTURE})
  set_property(GLOBAL PROPERTY _qb_test_group_sources_${name} "")
endfunction()

# What every test executable takes: its test main (with a GUI or without),
# the warnings and the tests' precompiled header.
function(_qb_test_executable_basics target gui)
  if(gui)
    target_link_libraries(${target} PRIVATE qb_testmain_gui)
  else()
    target_link_libraries(${target} PRIVATE qb_testmain)
  endif()
  target_compile_options(${target} PRIVATE ${QB_WARNINGS})
  qb_use_test_pch(${target})
endfunction()

function(_qb_make_test_executables)
  get_property(groups GLOBAL PROPERTY _qb_test_groups)
  foreach(group IN LISTS groups)
    get_property(srcs GLOBAL PROPERTY _qb_test_group_sources_${group})
    if(NOT srcs)
      continue()
    endif()
    # A helper two folders build (a fake server) is built once.
    list(REMOVE_DUPLICATES srcs)
    get_property(uses GLOBAL PROPERTY _qb_test_group_uses_${group})
    get_property(programs GLOBAL PROPERTY _qb_test_group_programs_${group})
    get_property(gui GLOBAL PROPERTY _qb_test_group_gui_${group})
    get_property(store GLOBAL PROPERTY _qb_test_group_store_${group})
    add_executable(${group} ${srcs})
    _qb_test_executable_basics(${group} "${gui}")
    target_link_libraries(${group} PRIVATE ${uses})
    if(store)
      target_link_libraries(${group} PRIVATE qb_testsupport_store)
      if(NOT QUILLBOX_FUZZ)
        set_target_properties(${group} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM qb_pch_test_store)
      endif()
    endif()
    if(store)
      qb_unity(${group} BATCH ${QB_TEST_UNITY_BATCH} FOLD)
    else()
      qb_unity(${group} BATCH ${QB_TEST_UNITY_BATCH})
    endif()
    if(programs)
      add_dependencies(${group} ${programs})
    endif()
  endforeach()
endfunction()

# qb_add_test(<name> [IN <executable>] [GUI] [ALONE] [STORE_FIXTURE] [BATCH n] [DEPS ...]
#             [INCLUDES ...] [DEFINES ...] [LABELS ...] [TIMEOUT s] [COST s]
#             [ENV VAR=value ...] [PROGRAMS VAR=target ...] [SOURCES ...])
# IN puts the folder's tests into a shared executable (qb_test_executable):
# DEPS, INCLUDES and DEFINES then go to that executable, and <name> is the
# CTest test and a target that builds the executable. Without IN the folder
# is an executable of its own, made here.
# STORE_FIXTURE, for an executable of its own, is qb_use_store_fixture.
# Every test process has a session bus of its own, with only the services
# its tests start (support/PrivateBus.h).
# PROGRAMS builds those targets first and hands their paths in the test's
# environment: compiled in, a path of this checkout would keep the objects
# out of the compiler cache of any other.
# COST is about how long the test runs, in seconds: a run with no timings of
# its own yet (a fresh clone) starts the longest first instead of ending on
# them with the other cores idle.
# CTest runs a folder's tests in one process so that suites sharing a costly
# server start it once.
function(qb_add_test name)
  cmake_parse_arguments(A "GUI;ALONE;STORE_FIXTURE" "IN;TIMEOUT;BATCH;COST" "DEPS;INCLUDES;DEFINES;LABELS;SOURCES;ENV;PROGRAMS" ${ARGN})
  if(A_SOURCES)
    set(srcs ${A_SOURCES})
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  endif()
  set(programs "")
  foreach(program IN LISTS A_PROGRAMS)
    string(REPLACE "=" ";" program ${program})
    list(GET program 0 variable)
    list(GET program 1 program_target)
    list(APPEND programs ${program_target})
    list(APPEND A_ENV "${variable}=$<TARGET_FILE:${program_target}>")
  endforeach()
  if(A_IN)
    get_property(groups GLOBAL PROPERTY _qb_test_groups)
    if(NOT A_IN IN_LIST groups)
      message(FATAL_ERROR "qb_add_test(${name}): no test executable ${A_IN} (qb_test_executable)")
    endif()
    get_property(gui GLOBAL PROPERTY _qb_test_group_gui_${A_IN})
    if(NOT "${gui}" STREQUAL "${A_GUI}")
      message(FATAL_ERROR "qb_add_test(${name}): GUI must match the test executable ${A_IN}")
    endif()
    set(executable ${A_IN})
    list(TRANSFORM srcs PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ REGEX "^[^/]")
    set_property(GLOBAL APPEND PROPERTY _qb_test_group_sources_${A_IN} ${srcs})
    add_library(${name}_uses INTERFACE)
    target_link_libraries(${name}_uses INTERFACE ${A_DEPS})
    target_include_directories(${name}_uses INTERFACE ${A_INCLUDES})
    target_compile_definitions(${name}_uses INTERFACE ${A_DEFINES})
    # The folder's own files, held to its own DEPS by the dependency lint.
    set_property(TARGET ${name}_uses PROPERTY QB_SOURCES ${srcs})
    set_property(TARGET ${name}_uses PROPERTY QB_TEST_GROUP ${A_IN})
    set_property(GLOBAL APPEND PROPERTY _qb_test_group_uses_${A_IN} ${name}_uses)
    set_property(GLOBAL APPEND PROPERTY _qb_test_group_programs_${A_IN} ${programs})
    # scripts/build <name> builds the executable that holds the tests.
    add_custom_target(${name})
    add_dependencies(${name} ${A_IN})
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND A_ENV "QB_TEST_FOLDER=${folder}")
  else()
    set(executable ${name})
    add_executable(${name} ${srcs})
    _qb_test_executable_basics(${name} "${A_GUI}")
    target_link_libraries(${name} PRIVATE ${A_DEPS})
    target_include_directories(${name} PRIVATE ${A_INCLUDES})
    target_compile_definitions(${name} PRIVATE ${A_DEFINES})
    # Test files share the store's and the window's large headers: batched,
    # they are parsed once a batch. ALONE keeps a test's files apart.
    if(NOT A_BATCH)
      set(A_BATCH ${QB_TEST_UNITY_BATCH})
    endif()
    if(A_STORE_FIXTURE)
      qb_use_store_fixture(${name})
    endif()
    if(A_STORE_FIXTURE AND NOT A_ALONE)
      qb_unity(${name} BATCH ${A_BATCH} FOLD)
    elseif(NOT A_ALONE)
      qb_unity(${name} BATCH ${A_BATCH})
    endif()
    if(programs)
      add_dependencies(${name} ${programs})
    endif()
  endif()
  add_test(NAME ${name} COMMAND ${executable} --gtest_brief=1)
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
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QTWEBENGINE_DISABLE_SANDBOX=1;QB_SOURCE_DIR=${PROJECT_SOURCE_DIR};${A_ENV}"
    # Qt objects made after the application is gone warn this way, and
    # such a teardown may corrupt the heap only now and then.
    FAIL_REGULAR_EXPRESSION "QObject::connect\\([^)]*\\): invalid nullptr parameter")
  if(A_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${A_LABELS}")
  endif()
  if(A_COST)
    set_tests_properties(${name} PROPERTIES COST ${A_COST})
  endif()
endfunction()

# The project's targets with their files and declared links, written once
# every folder is read, for the dependency lint (tests/lint).
function(_qb_collect_targets dir out)
  get_property(found DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subs)
    _qb_collect_targets(${sub} below)
    list(APPEND found ${below})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(qb_write_target_graph)
  _qb_collect_targets(${PROJECT_SOURCE_DIR} targets)
  # A shared test executable's files are checked as its folders' own.
  get_property(groups GLOBAL PROPERTY _qb_test_groups)
  set(rows "")
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(dir ${t} SOURCE_DIR)
    string(APPEND rows "target\t${t}\t${type}\t${dir}\n")
    if(type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(srcs ${t} QB_SOURCES)
      get_target_property(group ${t} QB_TEST_GROUP)
      if(group)
        string(APPEND rows "group\t${t}\t${group}\n")
      endif()
    elseif(t IN_LIST groups)
      set(srcs "")
    else()
      get_target_property(srcs ${t} SOURCES)
    endif()
    if(srcs)
      foreach(s IN LISTS srcs)
        if(NOT IS_ABSOLUTE "${s}")
          set(s "${dir}/${s}")
        endif()
        string(APPEND rows "source\t${t}\t${s}\n")
      endforeach()
    endif()
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(links ${t} ${property})
      if(links)
        foreach(l IN LISTS links)
          string(APPEND rows "link\t${t}\t${l}\n")
        endforeach()
      endif()
    endforeach()
  endforeach()
  file(WRITE ${PROJECT_BINARY_DIR}/qb-target-graph.tsv "${rows}")
endfunction()
