#include <QApplication>
#include <iostream>
#include <string>
#include <vector>

#include "gui/application_icon.h"
#include "gui/upgrade_runner.h"

int main(int argc, char** argv) {
    // --help and --version are answered before the toolkit looks for a display.
    if (const auto answered = kestrix::gui::AnswerWithoutWindow(
            std::vector<std::string>(argv + 1, argv + argc), std::cout)) {
        return *answered;
    }
    // The toolkit takes its own options (such as -platform) out of argv first.
    QApplication application(argc, argv);
    QApplication::setWindowIcon(kestrix::gui::ApplicationIcon());
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    return kestrix::gui::RunUpgrade(arguments, std::cout, std::cerr);
}
