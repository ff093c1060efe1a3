#include <iostream>
#include <string>
#include <vector>

#include "win32_window/win32_upgrade.h"

// kestrix-upgrade.exe: the dialogs on the Win32 dialog manager (a GUI-subsystem program; its
// standard output and error reach a console or a file only where the caller gave it one).
int main(int argc, char** argv) {
    return kestrix::win32_window::RunWin32Upgrade(GetModuleHandleA(nullptr),
                                                  std::vector<std::string>(argv + 1, argv + argc),
                                                  std::cout, std::cerr);
}
