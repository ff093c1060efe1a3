# The Windows build's desktop program and package (included by cmake/windows.cmake):
# kestrix-upgrade.exe, the dialogs on the Win32 dialog manager from the resource script
# src/win32_window/kestrix_upgrade.rc; its tests under wine; the zip (and, where makensis is
# installed, the installer) holding both programs, the demo working folder, the README and the
# licence texts (scripts/package-windows.sh makes and tries them).

# Resource scripts (.rc), compiled by windres.
enable_language(RC)

function(kestrix_windows_dialogs)
    # The window and the runner, with the desktop window's layout table (the one source of the
    # templates' data besides the script itself) and kestrix-upgrade's option parser, neither
    # of which needs the Qt toolkit.
    kestrix_library(kestrix_win32_window src/win32_window)
    target_sources(kestrix_win32_window PRIVATE
                   ${CMAKE_CURRENT_SOURCE_DIR}/src/gui/dialog_layout.cpp
                   ${CMAKE_CURRENT_SOURCE_DIR}/src/gui/upgrade_options.cpp)
    target_link_libraries(kestrix_win32_window PUBLIC kestrix_frontend kestrix_dialog_resource
                          comctl32)
    target_compile_definitions(kestrix_win32_window PUBLIC NOMINMAX WIN32_LEAN_AND_MEAN
                               PRIVATE KESTRIX_VERSION="${PROJECT_VERSION}")

    add_executable(kestrix-upgrade WIN32 tools/kestrix_upgrade_win32_main.cpp
                   src/win32_window/kestrix_upgrade.rc)
    # The resource script's icon, for the resource compiler.
    target_include_directories(kestrix-upgrade PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src/win32_window)
    target_link_libraries(kestrix-upgrade PRIVATE kestrix_win32_window)
    target_link_options(kestrix-upgrade PRIVATE ${kestrix_windows_static})

    if(KESTRIX_TESTS)
        # The dialogs under wine on a private X server: every control where its template puts
        # it, with pictures of both dialogs, and a failure box with its error icon. Skipped (77)
        # where wine, Xvfb or openbox cannot start.
        foreach(mode layout failure)
            add_test(NAME win32_dialogs_${mode}
                     COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/win32_window/run_dialog_test.sh
                             ${mode} $<TARGET_FILE:kestrix-upgrade> ${CMAKE_CURRENT_SOURCE_DIR}
                             ${CMAKE_CURRENT_BINARY_DIR}/win32-dialogs/${mode})
            set_tests_properties(win32_dialogs_${mode} PROPERTIES LABELS "windows;wine"
                                 SKIP_RETURN_CODE 77 TIMEOUT 240)
        endforeach()
    endif()

    # ---- The Windows package: one folder with the programs at its top ------------------------
    install(TARGETS kestrix-upgrade kestrix-cli RUNTIME DESTINATION .)
    install(DIRECTORY demo/ DESTINATION demo)
    install(FILES README.md DESTINATION .)
    install(FILES packaging/windows/LICENSE.txt DESTINATION .)
    # The compiler's runtime and the JSON library are linked into the programs: their terms.
    set(notices
        "/usr/share/doc/mingw-w64-common/copyright\;mingw-w64-runtime.txt"
        "/usr/share/doc/gcc-mingw-w64-base/copyright\;gcc-runtime.txt"
        "/usr/share/doc/nlohmann-json3-dev/copyright\;nlohmann-json.txt")
    foreach(notice ${notices})
        list(GET notice 0 source)
        list(GET notice 1 name)
        if(EXISTS ${source})
            install(FILES ${source} DESTINATION licenses RENAME ${name})
        endif()
    endforeach()

    set(CPACK_PACKAGE_NAME kestrix)
    set(CPACK_PACKAGE_VENDOR "Kestrix")
    set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "maintains the firmware of USB card readers")
    set(CPACK_PACKAGE_FILE_NAME "kestrix-${PROJECT_VERSION}-windows-x86")
    set(CPACK_PACKAGE_INSTALL_DIRECTORY "Kestrix")
    set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/packaging/windows/LICENSE.txt)
    set(CPACK_STRIP_FILES ON)
    # A zip always; the installer where NSIS is installed (Debian: nsis).
    find_program(KESTRIX_MAKENSIS makensis)
    if(KESTRIX_MAKENSIS)
        set(CPACK_GENERATOR "ZIP;NSIS")
    else()
        set(CPACK_GENERATOR ZIP)
    endif()
    set(CPACK_NSIS_DISPLAY_NAME "Kestrix ${PROJECT_VERSION}")
    set(CPACK_NSIS_PACKAGE_NAME "Kestrix ${PROJECT_VERSION}")
    set(CPACK_NSIS_MENU_LINKS "kestrix-upgrade.exe" "Kestrix upgrade")
    set(CPACK_NSIS_INSTALLED_ICON_NAME "kestrix-upgrade.exe")
    # Here, in the function, CPack sees the settings above.
    include(CPack)
endfunction()
