# Build helpers shared by every directory of the tree.

function(tb_common_flags)
  add_compile_options(-Wall -Wextra -Werror -Wshadow -Wformat=2 -Wno-missing-field-initializers)
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor>)
  # The exported classes keep a private pointer the library does not use, for their layout's sake;
  # clang (the fuzz build) calls that an unused private field, g++ does not.
  add_compile_options($<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CXX_COMPILER_ID:Clang>>:-Wno-unused-private-field>)
  if(TALLYBROOK_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
  endif()
  if(TALLYBROOK_TSAN)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
  endif()
  if(TALLYBROOK_SANITIZE OR TALLYBROOK_TSAN)
    # The sanitizers' own advice: -O1 keeps their reports exact and their builds quick; line tables
    # (-g1) are all a report's stack needs, and full debug information doubles an instrumented compile.
    add_compile_options(-O1 -g1)
  endif()
  # Locks that check themselves (platform/sync.h): in the sanitizer builds and in Debug, never in
  # the Release build that is installed and that the benchmarks measure.
  if(TALLYBROOK_SANITIZE OR TALLYBROOK_TSAN)
    add_compile_definitions(TALLYBROOK_LOCK_CHECKS=1)
  else()
    add_compile_definitions($<$<CONFIG:Debug>:TALLYBROOK_LOCK_CHECKS=1>)
  endif()
endfunction()

# The sanitizer builds compile tb_core a batch of files at a time (TALLYBROOK_UNITY_LIBRARY, which
# scripts/test.sh turns on there): most of a file's compile is reading the headers it shares with
# the others. The plain build keeps one translation unit a file, so each file's includes stay its
# own. The files below give their local (anonymous-namespace) helpers and constants the same names
# as a neighbour's and compile alone.
function(tb_unity_library)
  if(NOT TALLYBROOK_UNITY_LIBRARY)
    return()
  endif()
  set_target_properties(tb_core PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
  set(alone
    discovery/discovery_intake.cpp discovery/terminal_admission.cpp exchange/target_choice.cpp
    pairing/auth_item.cpp pairing/handshake_auth.cpp store/device_access.cpp store/exports_terminal.cpp
    store/terminal_db.cpp ui/discovery_thread.cpp ui/list_view.cpp ui/pages/category_display_page.cpp
    ui/pages/preferences_page.cpp ui/pages/preferred_terminal_page.cpp
    ui/pages/services_manager_page.cpp ui/pages/terminal_detail_page.cpp
    ui/pages/whitelist_manager_page.cpp ui/radar_view.cpp ui/selection_window.cpp
    ui/selection_window_choice.cpp ui/selection_window_mouse.cpp)
  list(TRANSFORM alone PREPEND ${CMAKE_SOURCE_DIR}/)
  set_source_files_properties(${alone} TARGET_DIRECTORY tb_core PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# Each directory that exports names lists them in a file of its own (one name a line; a line
# "c++ PATTERN" is a demangled C++ pattern); the version script is made of all of them.
function(tb_exports file)
  set_property(GLOBAL APPEND PROPERTY TB_EXPORT_FILES ${CMAKE_CURRENT_SOURCE_DIR}/${file})
endfunction()

function(tb_shared_library)
  get_property(files GLOBAL PROPERTY TB_EXPORT_FILES)
  set(c_names "")
  set(cxx_names "")
  foreach(f IN LISTS files)
    set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${f})
    file(STRINGS ${f} lines)
    foreach(line IN LISTS lines)
      string(STRIP "${line}" line)
      if(line STREQUAL "" OR line MATCHES "^#")
        continue()
      elseif(line MATCHES "^c\\+\\+ (.*)$")
        string(APPEND cxx_names "      ${CMAKE_MATCH_1};\n")
      else()
        string(APPEND c_names "    ${line};\n")
      endif()
    endforeach()
  endforeach()
  set(script "TALLYBROOK_1 {\n  global:\n${c_names}")
  if(NOT cxx_names STREQUAL "")
    string(APPEND script "    extern \"C++\" {\n${cxx_names}    };\n")
  endif()
  string(APPEND script "  local: *;\n};\n")
  set(map ${CMAKE_BINARY_DIR}/tallybrook.map)
  file(CONFIGURE OUTPUT ${map} CONTENT "${script}" @ONLY)

  add_library(Tallybrook SHARED ${CMAKE_SOURCE_DIR}/runtime/module_entry.cpp)
  target_link_libraries(Tallybrook PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,tb_core>")
  target_include_directories(Tallybrook PUBLIC
    $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/include> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  set_target_properties(Tallybrook PROPERTIES
    VERSION ${PROJECT_VERSION} SOVERSION 1 OUTPUT_NAME Tallybrook
    LINK_DEPENDS ${map})
  # Hardened as Debian builds its packages: libc calls checked for overflows wherever the compiler
  # optimises (the sanitizer builds check more than that themselves), stack canaries, read-only
  # relocations with every symbol bound at load (full RELRO).
  foreach(target tb_core Tallybrook)
    if(NOT TALLYBROOK_SANITIZE AND NOT TALLYBROOK_TSAN)
      target_compile_definitions(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
    endif()
    target_compile_options(${target} PRIVATE -fstack-protector-strong)
  endforeach()
  target_link_options(Tallybrook PRIVATE -Wl,--version-script=${map} -Wl,--no-undefined -Wl,-z,defs
    -Wl,-z,relro -Wl,-z,now)
endfunction()

# The public headers as they are installed: every declaration spelled out, the field tables
# (X-macros) of include/ expanded (cmake/plain_headers.py), in ${CMAKE_BINARY_DIR}/include. The
# library builds before them, so nothing that depends on it finds them missing.
function(tb_plain_headers)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/include/tallybrook/*.h ${CMAKE_SOURCE_DIR}/include/tallybrook/*.hpp)
  set(outputs "")
  foreach(src IN LISTS sources)
    get_filename_component(name ${src} NAME)
    list(APPEND outputs ${CMAKE_BINARY_DIR}/include/tallybrook/${name})
  endforeach()
  set(stamp ${CMAKE_BINARY_DIR}/include/plain_headers.stamp)
  add_custom_command(OUTPUT ${stamp} BYPRODUCTS ${outputs}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/plain_headers.py --compiler ${CMAKE_CXX_COMPILER}
            --source ${CMAKE_SOURCE_DIR}/include --output ${CMAKE_BINARY_DIR}/include
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${sources} ${CMAKE_SOURCE_DIR}/cmake/plain_headers.py
    COMMENT "Writing the installed headers in plain C and C++")
  add_custom_target(tallybrook_plain_headers ALL DEPENDS ${stamp})
  add_dependencies(Tallybrook tallybrook_plain_headers)
  set(TB_PLAIN_INCLUDE_DIR ${CMAKE_BINARY_DIR}/include PARENT_SCOPE)
endfunction()

# What `cmake --install` puts under the prefix, in two components (the two Debian packages,
# scripts/package.sh): Runtime is the library with its SONAME link; Development the link a
# linker finds, the public headers, a pkg-config file, a CMake package (find_package(Tallybrook)
# gives the imported target Tallybrook::Tallybrook), and under share/tallybrook/ the example hosts
# and the simulated terminal. The library's own dependencies are linked into it privately, so a
# host links only libTallybrook.
function(tb_install)
  set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Tallybrook)
  install(TARGETS Tallybrook EXPORT TallybrookTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime NAMELINK_COMPONENT Development)
  install(DIRECTORY ${CMAKE_BINARY_DIR}/include/tallybrook DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
    COMPONENT Development FILES_MATCHING PATTERN "*.h" PATTERN "*.hpp")
  install(EXPORT TallybrookTargets NAMESPACE Tallybrook:: DESTINATION ${package_dir} COMPONENT Development)
  configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/package/TallybrookConfig.cmake.in
    ${CMAKE_BINARY_DIR}/package/TallybrookConfig.cmake INSTALL_DESTINATION ${package_dir})
  write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/TallybrookConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_BINARY_DIR}/package/TallybrookConfig.cmake
    ${CMAKE_BINARY_DIR}/package/TallybrookConfigVersion.cmake DESTINATION ${package_dir} COMPONENT Development)
  # The pkg-config file finds its prefix from where it lies (${pcfiledir}), so a copy installed
  # under any other prefix, or unpacked from a package into any folder, names its own files.
  file(RELATIVE_PATH TB_PC_PREFIX_FROM_PCFILEDIR /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/package/tallybrook.pc.in ${CMAKE_BINARY_DIR}/package/tallybrook.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/package/tallybrook.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
    COMPONENT Development)
  # The example hosts as sources (built against the installed headers, see their comments) and
  # the simulated terminal to run them against.
  file(GLOB example_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/examples/*.c ${CMAKE_SOURCE_DIR}/examples/*.h)
  install(FILES ${example_files} DESTINATION ${CMAKE_INSTALL_DATADIR}/tallybrook/examples COMPONENT Development)
  install(FILES ${CMAKE_SOURCE_DIR}/cmake/package/examples.CMakeLists.txt RENAME CMakeLists.txt
    DESTINATION ${CMAKE_INSTALL_DATADIR}/tallybrook/examples COMPONENT Development)
  file(GLOB simulator_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/sim/*.py ${CMAKE_SOURCE_DIR}/tests/sim/README.md)
  install(FILES ${simulator_files} DESTINATION ${CMAKE_INSTALL_DATADIR}/tallybrook/simterm COMPONENT Development)
endfunction()

# How many times slower than Release this build runs its tests: 3 under ASan+UBSan, 5 under
# ThreadSanitizer (the factors of the C++ tests' own waits, Patience()).
set(TB_TEST_BUILD_FACTOR 1)
if(TALLYBROOK_TSAN)
  set(TB_TEST_BUILD_FACTOR 5)
elseif(TALLYBROOK_SANITIZE)
  set(TB_TEST_BUILD_FACTOR 3)
endif()

# A test's time-out is a limit for a test that hangs, set for Release; the sanitizer builds run
# several times slower (on a busy machine more than a Release time-out allows), so there it is
# multiplied by TB_TEST_BUILD_FACTOR.
#   tb_sanitized_timeout(out seconds)
function(tb_sanitized_timeout out seconds)
  math(EXPR scaled "${seconds} * ${TB_TEST_BUILD_FACTOR}")
  set(${out} ${scaled} PARENT_SCOPE)
endfunction()

# The same for every test added so far in the calling folder with add_test: called at the end of
# each folder that adds tests so.
function(tb_scale_test_timeouts)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    get_test_property(${test} TIMEOUT timeout)
    if(timeout)
      tb_sanitized_timeout(timeout ${timeout})
      set_tests_properties(${test} PROPERTIES TIMEOUT ${timeout})
    endif()
  endforeach()
endfunction()

# A GoogleTest program of internal tests: links tb_core, registers each test case with ctest.
# THREADS marks a program whose tests start library threads (workers, the serial receive thread,
# window threads, threads of the test that call the library at once): its tests carry the label
# threads, which the ThreadSanitizer build runs (scripts/test.sh --tsan).
#   tb_add_test(NAME name SOURCES a.cpp ... [LABELS unit ...] [THREADS] [LIBS ...] [TIMEOUT s])
function(tb_add_test)
  cmake_parse_arguments(T "THREADS" "NAME;TIMEOUT" "SOURCES;LABELS;LIBS" ${ARGN})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if(T_THREADS)
    list(APPEND T_LABELS threads)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  tb_sanitized_timeout(T_TIMEOUT ${T_TIMEOUT})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE tb_core tb_testsupport GTest::gmock GTest::gtest_main ${T_LIBS})
  if(TALLYBROOK_TSAN AND NOT T_THREADS)
    # The ThreadSanitizer build runs only the tests that start threads: the others are not built.
    set_target_properties(${T_NAME} PROPERTIES EXCLUDE_FROM_ALL ON)
    return()
  endif()
  gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT ${T_TIMEOUT})
  # Discovery hands its PROPERTIES on as one flat list, which would take a list-valued property
  # (several labels, two environment variables) apart into property names and values. Those are
  # set by a script ctest reads after the discovery's own, from the list of tests it leaves behind.
  set(properties ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_properties.cmake)
  file(WRITE ${properties}
    "foreach(test IN LISTS ${T_NAME}_TESTS)\n"
    "  set_tests_properties(\"\${test}\" PROPERTIES LABELS \"${T_LABELS}\"\n"
    "    ENVIRONMENT \"TALLYBROOK_SOURCE_DIR=${CMAKE_SOURCE_DIR};TALLYBROOK_BINARY_DIR=${CMAKE_BINARY_DIR}\")\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${properties})
endfunction()

# A libFuzzer entry point (LLVMFuzzerTestOneInput). In the ordinary builds it is linked with a
# small driver that replays its corpus, and ctest runs that; with TALLYBROOK_FUZZ (clang-14) it is
# linked with libFuzzer itself (scripts/fuzz.sh).
#   tb_add_fuzz_target(NAME name SOURCES a.cpp ... CORPUS dir)
function(tb_add_fuzz_target)
  cmake_parse_arguments(F "" "NAME;CORPUS" "SOURCES" ${ARGN})
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE tb_core)
  if(TALLYBROOK_TSAN)
    set_target_properties(${F_NAME} PROPERTIES EXCLUDE_FROM_ALL ON)  # a corpus replay starts no threads
    return()
  endif()
  if(TALLYBROOK_FUZZ)
    target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  else()
    target_sources(${F_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp)
    if(TALLYBROOK_TESTS)
      add_test(NAME fuzz_replay.${F_NAME} COMMAND ${F_NAME} ${F_CORPUS})
      tb_sanitized_timeout(timeout 600)
      set_tests_properties(fuzz_replay.${F_NAME} PROPERTIES LABELS unit TIMEOUT ${timeout})
    endif()
  endif()
endfunction()

# Adds every child folder of the current one that has a CMakeLists.txt, so an area adds its
# tests, fuzz targets or benchmarks without touching a shared list.
function(tb_add_child_directories)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# A host program in plain C (C11, warnings are errors) that loads libTallybrook.so with dlopen and
# sees only the public header, as it is installed.
# In the sanitizer build a host also keeps pixman resident: pixman allocates its tables when it is
# loaded and never frees them, so unloading it with the library would read as a leak of ours.
function(tb_c_host name src)
  add_executable(${name} ${src})
  set_target_properties(${name} PROPERTIES C_STANDARD 11 C_EXTENSIONS OFF)
  target_include_directories(${name} PRIVATE ${CMAKE_BINARY_DIR}/include)
  target_link_libraries(${name} PRIVATE ${CMAKE_DL_LIBS})
  if(TALLYBROOK_SANITIZE)
    target_link_options(${name} PRIVATE -Wl,--no-as-needed -lpixman-1 -Wl,--as-needed)
  endif()
  add_dependencies(${name} Tallybrook)
endfunction()

