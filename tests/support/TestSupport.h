// What the window tests share: a scratch working directory with a data file,
// and the immediate end and message box observed instead of acted on.
#pragma once

#include <QTemporaryDir>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace testsupport {

struct Message {
    std::string text;
    int style;
    std::string title;
    std::string detail;  // the informative text
};

// Installs the hooks for its lifetime and works in a fresh directory.
class Session {
public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    std::string Dir() const;
    void Write(const std::string& name, const std::string& content) const;

    std::optional<int> endStatus;  // set when the program asked to end
    std::vector<Message> messages;

private:
    QTemporaryDir dir_;
    QString previous_;
};

// A data file: characters given as (name, picture, game, year, description).
struct Character {
    std::string name, picture, game, year, description;
};
std::string DataFile(const std::vector<Character>& characters);

// This process's peak resident memory so far, in kilobytes.
long PeakResidentKilobytes();

// A small PNG of one colour.
void WritePicture(const std::string& path, int width, int height, unsigned rgb);

// Runs `open`, which opens a modal window and returns once it has closed, and
// `action` with that window once it is on screen and active (the keys it sends
// go to it). Once a check of the test has failed, in `action` or anywhere else
// while the window is open, the window is closed: the test ends at once.
void WhileOpen(const std::function<void()>& open, const std::function<void(QWidget* modal)>& action);

// n characters "c0".."c{n-1}", each with a picture "pK.png" of its own colour
// (0x102030 times K + 1) and a game "gameK": written as the data file and
// loaded as the catalogue.
void LoadCharacters(Session& session, int n);

}  // namespace testsupport
