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
endfunction()
