#include "program/VELORA1.h"

#include <QApplication>

#include <cstdio>
#include <string_view>

namespace {

constexpr const char* Usage = "usage: velora [--help | --version]\n";

// The program takes no command line but these two; anything else, Qt's own
// options included, is refused before Qt sees it.
int CommandLine(int argc, char** argv)
{
    const std::string_view option = argv[1];
    if (argc == 2 && option == "--help") {
        std::fputs(Usage, stdout);
        std::fputs("Shows the directory of game characters in Velora.XML of the working directory.\n"
                   "  --help     print this help and exit\n"
                   "  --version  print the version and exit\n",
                   stdout);
        return 0;
    }
    if (argc == 2 && option == "--version") {
        std::fputs("velora " VELORA_VERSION "\n", stdout);
        return 0;
    }
    std::fputs(Usage, stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1)
        return CommandLine(argc, argv);
    QApplication app(argc, argv);
    // Lets docks match the window to its menu entry.
    QGuiApplication::setDesktopFileName("org.velorax.Velora");
    // Only Form1's close ends the program, explicitly.
    app.setQuitOnLastWindowClosed(false);
    VELORA1::Main();
    return app.exec();
}
