/*
 * A borderless form that hides itself once loaded.
 */
#include "ui/Demoform.h"

#include <QTimer>

DemoformWindow::DemoformWindow() : Form(toolkit::Border::None, 3765, 1380) {}

// The zero timer defers Hide() until Form_Load has returned.
void DemoformWindow::Form_Load() { QTimer::singleShot(0, this, [this] { Hide(); }); }
