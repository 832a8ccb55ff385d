#include "checker/Checker.h"

#include <QCoreApplication>

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    // The picture plugins load through the application's library paths; no window
    // system is ever asked for.
    QCoreApplication app(argc, argv);
    return checker::Run(args, std::cout, std::cerr);
}
