// What assistive tools (screen readers) are told about the windows and
// controls beyond Qt's defaults: window and dialog roles, pictures as images
// or buttons, and value labels tied to their headings.
#pragma once

#include <QString>

class QLabel;

namespace toolkit {

// Installs the toolkit's interfaces, once; the controls call it, so that it
// comes after Qt's own (the newest factory is asked first).
void InstallAccessibility();

// `value` is labelled by `heading`, or, where the window shows no heading, by
// `name` alone.
void SetHeading(QLabel& value, QLabel* heading, const QString& name = {});

}  // namespace toolkit
