// What is wrong with a picture that shows all the same, in our own words.
// Qt's readers tell that a file was cut short or damaged only in their
// warnings (qWarning, libjpeg's "Premature end of JPEG file"), and its GIF
// reader not at all; its words never go further than this.
#pragma once

#include <QByteArray>
#include <QString>

#include <string>
#include <vector>

namespace decoder {

inline constexpr const char* EndsEarly = "the file ends early: only part of the picture shows";
inline constexpr const char* DamagedData = "the file's data is damaged: part of the picture shows wrong";

// Keeps the messages Qt writes on this thread while it lives, instead of
// handing them on to the terminal or the journal (which a confined decoder
// may not open either). Messages on other threads, and outside any such
// scope, go where they went before. Scopes nest: the innermost keeps.
class QtWarnings {
public:
    QtWarnings();
    ~QtWarnings();
    QtWarnings(const QtWarnings&) = delete;
    QtWarnings& operator=(const QtWarnings&) = delete;

    // What the messages kept say of a picture of `format` ("jpeg", "gif", ...)
    // decoded from `bytes`; empty when it shows whole.
    std::string Meaning(const std::string& format, const QByteArray& bytes) const;

    // For the message handler.
    void Keep(const QString& message);

private:
    std::vector<QString> kept_;
    QtWarnings* outer_;
};

// Whether the first picture of a GIF ends after its bytes do: Qt decodes
// what there is and says nothing.
bool GifCutShort(const QByteArray& bytes);

}  // namespace decoder
