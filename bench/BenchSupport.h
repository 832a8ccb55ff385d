// What the program benchmarks share: the program's state reset between runs, a data
// directory as the working directory, the immediate end and message box turned into
// errors, and the process's own counters.
#pragma once

#include <QApplication>

#include <string>

namespace benchsupport {

// Installs the hooks: an end or a message inside a benchmark is an error, never an exit.
void InstallHooks();

// The program as a benchmark of its windows runs it: the application (made after
// Google Benchmark took its arguments), the hooks installed, and the picture
// decoders started and ready, as after the demo, so that no decode waits for one.
class ProgramApplication {
public:
    ProgramApplication(int& argc, char** argv);

private:
    QApplication app_;
};

// Works in `dir` for its lifetime, from a program reset at both ends.
class Session {
public:
    explicit Session(const std::string& dir);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

private:
    std::string previous_;
};

std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);

// Peak resident memory of this process so far, in MB (10^6 bytes).
double PeakResidentMB();

}  // namespace benchsupport
