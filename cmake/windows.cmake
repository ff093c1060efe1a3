# The Windows build: what the top-level CMakeLists.txt uses in place of the build machine's
# libraries, and the Windows-only targets (kestrix_windows_targets, called once the libraries
# and kestrix-cli exist).

# JSON: the build machine's header-only nlohmann/json, seen through a folder of its own so that
# no Linux system header folder reaches the cross compiler.
find_path(KESTRIX_HOST_JSON_DIR nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH
          REQUIRED)
set(kestrix_json_dir ${CMAKE_BINARY_DIR}/windows-include)
file(MAKE_DIRECTORY ${kestrix_json_dir})
file(CREATE_LINK ${KESTRIX_HOST_JSON_DIR}/nlohmann ${kestrix_json_dir}/nlohmann SYMBOLIC)
add_library(kestrix_windows_json INTERFACE)
target_include_directories(kestrix_windows_json SYSTEM INTERFACE ${kestrix_json_dir})
add_library(nlohmann_json::nlohmann_json ALIAS kestrix_windows_json)

# The C runtime's thread-safe time calls under their POSIX names (localtime_r).
add_compile_definitions(_POSIX_THREAD_SAFE_FUNCTIONS=200112L)

# GoogleTest from its sources (Debian: googletest), built by the cross compiler.
if(KESTRIX_TESTS)
    set(KESTRIX_GTEST_SOURCE_DIR /usr/src/googletest
        CACHE PATH "GoogleTest's sources, built for the Windows tests")
    set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(${KESTRIX_GTEST_SOURCE_DIR} googletest EXCLUDE_FROM_ALL SYSTEM)
endif()

# Every program is static: nothing of the compiler's runtime has to lie beside it.
set(kestrix_windows_static -static -static-libgcc -static-libstdc++)

# kestrix-upgrade.exe, its wine tests and the Windows package.
include(${CMAKE_CURRENT_LIST_DIR}/windows_dialogs.cmake)

function(kestrix_windows_targets)
    # The POSIX file calls the shared code makes, over the C runtime and Win32.
    target_sources(kestrix_core PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src/core/win32/posix_calls.cpp)
    target_link_libraries(kestrix-cli PRIVATE ${kestrix_windows_static})
    kestrix_windows_dialogs()

    if(NOT KESTRIX_TESTS)
        return()
    endif()
    # The test ASPI library: the readers of the world file named by KESTRIX_ASPI_WORLD behind
    # the two ASPI entry points, exported undecorated (__cdecl) through its .def file.
    add_library(test_wnaspi32 SHARED ${CMAKE_CURRENT_SOURCE_DIR}/tests/windows/test_aspi/test_aspi.cpp
                                     ${CMAKE_CURRENT_SOURCE_DIR}/tests/windows/test_aspi/wnaspi32.def)
    set_target_properties(test_wnaspi32 PROPERTIES PREFIX "" OUTPUT_NAME WNASPI32 SUFFIX .DLL)
    target_link_libraries(test_wnaspi32 PRIVATE kestrix_cli_lib kestrix_sim ${kestrix_windows_static})

    # The Win32 host's own tests, run under wine.
    file(GLOB win32_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/windows/*.cpp)
    add_executable(win32_tests ${win32_test_sources})
    target_link_libraries(win32_tests PRIVATE kestrix_frontend kestrix_win32 gtest gmock gtest_main
                          ${kestrix_windows_static})
    target_include_directories(win32_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)

    # Everything under wine in one script: a fresh prefix per run, the Win32 host's tests, the
    # systems it accepts and refuses, the 98/ME drive-letter lookup through registry keys, and
    # an ASPI session through the test library compared with the simulated host's. Skipped (77)
    # where wine cannot start.
    add_test(NAME wine_host
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/windows/run_wine_tests.sh
                     ${CMAKE_CURRENT_BINARY_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    set_tests_properties(wine_host PROPERTIES LABELS "windows;wine" SKIP_RETURN_CODE 77
                         TIMEOUT 300)
endfunction()
