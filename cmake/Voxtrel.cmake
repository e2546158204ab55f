# Helpers shared by every layer.
#
# voxtrel_layer(NAME SOURCES ... [QT] [LINKS ...] [SANITIZED] [PRECOMPILE headers ...])
#   A static library for one layer. SANITIZED layers (the non-GUI ones) get a twin
#   NAME_asan compiled with AddressSanitizer and UBSan, linked against the _asan twins
#   of their LINKS where those exist. PRECOMPILE names the system and Qt headers that most of
#   the layer's files include; each variant precompiles them with its own flags.
# voxtrel_test_dir(NAME DIR LINKS ... [SANITIZED] [GUI] [UNITY] [PRECOMPILE headers ...] [LONG tests ...])
#   One GoogleTest executable from DIR/*_test.cpp, registered with CTest. GoogleTest, the
#   standard headers the tests share and the PRECOMPILE headers (the Qt headers the folder's
#   tests use) are precompiled once per executable. UNITY compiles the folder's files as one
#   translation unit instead: for folders whose files spend most of their time in the same
#   headers; their file-local names must then differ from file to file. LONG names tests
#   (Suite.Name) that run for a long time; CTest starts them first so that they run beside
#   the short ones.

set(VOXTREL_SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)

# Code that only runs to check the product, the sanitizer twins and the test executables'
# own sources, is built with -O1 and line tables instead of the build type's -O2 and full
# debug info: it compiles in half the time, and sanitizer reports and failing assertions
# still name file and line. Debug builds keep their own flags. The product libraries, the
# programs and the benchmarks keep the build type's flags.
set(VOXTREL_CHECK_FLAGS "$<$<NOT:$<CONFIG:Debug>>:-O1;-g1>")

set(VOXTREL_QT_DEFINES QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_URL_CAST_FROM_STRING QT_NO_FOREACH
    QT_NO_KEYWORDS)

function(voxtrel_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
endfunction()

function(_voxtrel_sanitize target)
    target_compile_options(${target} PRIVATE ${VOXTREL_SANITIZE_FLAGS} ${VOXTREL_CHECK_FLAGS})
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
endfunction()

function(_voxtrel_asan_links out)
    set(result)
    foreach(lib IN LISTS ARGN)
        if(TARGET ${lib}_asan)
            list(APPEND result ${lib}_asan)
        else()
            list(APPEND result ${lib})
        endif()
    endforeach()
    set(${out} ${result} PARENT_SCOPE)
endfunction()

function(voxtrel_layer name)
    cmake_parse_arguments(L "QT;SANITIZED;AUTOMOC" "" "SOURCES;LINKS;PRECOMPILE" ${ARGN})
    set(variants ${name})
    if(L_SANITIZED AND VOXTREL_SANITIZERS)
        list(APPEND variants ${name}_asan)
    endif()
    foreach(v IN LISTS variants)
        add_library(${v} STATIC ${L_SOURCES})
        # One include root for the whole tree: #include "interface/core/value.h".
        target_include_directories(${v} PUBLIC "${PROJECT_SOURCE_DIR}")
        voxtrel_warnings(${v})
        if(L_QT)
            target_compile_definitions(${v} PUBLIC ${VOXTREL_QT_DEFINES})
        endif()
        if(L_AUTOMOC)
            set_target_properties(${v} PROPERTIES AUTOMOC ON)
        endif()
        if(L_PRECOMPILE)
            target_precompile_headers(${v} PRIVATE ${L_PRECOMPILE})
        endif()
        if(v STREQUAL name)
            target_link_libraries(${v} PUBLIC ${L_LINKS})
        else()
            _voxtrel_asan_links(links ${L_LINKS})
            target_link_libraries(${v} PUBLIC ${links})
            _voxtrel_sanitize(${v})
        endif()
    endforeach()
endfunction()

# Every test executable precompiles these (with the flags of its own build, so the sanitizer
# twins get their own copy).
set(VOXTREL_TEST_PRECOMPILE <gtest/gtest.h> <algorithm> <cstdlib> <filesystem> <fstream> <functional>
    <map> <memory> <optional> <sstream> <string> <string_view> <vector>)

# Test builds let VOXTREL_UPDATE_ENDPOINT, _PUBKEY, _CA and _INSTALL_DIR in the environment
# replace the updater's settings (scripts/test.sh turns this on); release builds ignore them.
option(VOXTREL_UPDATE_TEST_OVERRIDES "Let VOXTREL_UPDATE_* environment variables override the updater's settings (test builds only)" OFF)

# Tests never reach the product's update feed: the automatic check after start asks an
# address on this machine where nothing listens (which needs VOXTREL_UPDATE_TEST_OVERRIDES).
set(VOXTREL_TEST_ENV "VOXTREL_UPDATE_ENDPOINT=https://127.0.0.1:9/releases/latest/download/latest.json")

function(voxtrel_test_dir name dir)
    cmake_parse_arguments(T "SANITIZED;GUI;UNITY" "" "LINKS;SOURCES;PRECOMPILE;LONG" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS "${dir}/*_test.cpp")
    if(NOT sources)
        return()
    endif()
    list(APPEND sources ${T_SOURCES})
    set(variants ${name})
    if(T_SANITIZED AND VOXTREL_SANITIZERS)
        list(APPEND variants ${name}_asan)
    endif()
    foreach(v IN LISTS variants)
        add_executable(${v} ${sources})
        voxtrel_warnings(${v})
        target_compile_options(${v} PRIVATE ${VOXTREL_CHECK_FLAGS})
        if(T_UNITY)
            set_target_properties(${v} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
            # In the combined file each test file counts as an included one, where GCC warns
            # about TEST_F classes deriving from a fixture in an anonymous namespace.
            target_compile_options(${v} PRIVATE -Wno-subobject-linkage)
        else()
            target_precompile_headers(${v} PRIVATE ${VOXTREL_TEST_PRECOMPILE} ${T_PRECOMPILE})
        endif()
        target_compile_definitions(${v} PRIVATE
            VOXTREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
            VOXTREL_BINARY_DIR="${PROJECT_BINARY_DIR}")
        if(T_GUI)
            set_target_properties(${v} PROPERTIES AUTOMOC ON)
        endif()
        if(v STREQUAL name)
            target_link_libraries(${v} PRIVATE ${T_LINKS} GTest::gtest GTest::gmock)
            set(env "QT_QPA_PLATFORM=offscreen;${VOXTREL_TEST_ENV}")
        else()
            _voxtrel_asan_links(links ${T_LINKS})
            target_link_libraries(${v} PRIVATE ${links} GTest::gtest GTest::gmock)
            _voxtrel_sanitize(${v})
            target_sources(${v} PRIVATE "${PROJECT_SOURCE_DIR}/tests/sanitizerdefaults.cpp")
            set(env "QT_QPA_PLATFORM=offscreen;${VOXTREL_TEST_ENV};ASAN_OPTIONS=detect_leaks=0:abort_on_error=0;UBSAN_OPTIONS=print_stacktrace=1")
        endif()
        gtest_discover_tests(${v} TEST_PREFIX "${v}." DISCOVERY_TIMEOUT 60
            PROPERTIES ENVIRONMENT "${env}" TIMEOUT 300
            DISCOVERY_MODE PRE_TEST)
        if(T_LONG)
            # Read by CTest after the discovered tests are defined; without measured costs
            # from an earlier run, CTest starts the tests with the highest COST first.
            set(costs "${CMAKE_CURRENT_BINARY_DIR}/${v}_costs.cmake")
            set(text "")
            foreach(test IN LISTS T_LONG)
                string(APPEND text "set_tests_properties([==[${v}.${test}]==] PROPERTIES COST 1000)\n")
            endforeach()
            file(WRITE "${costs}" "${text}")
            set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${costs}")
        endif()
    endforeach()
endfunction()
