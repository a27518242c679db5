#pragma once

#include <QString>

class QMainWindow;

// Windows whose function a later version of the console brings are built as plain
// windows that say so: the right title, icon and look, and one line of text.
extern const char kNotAvailableText[];  // "%1 is not available in this version of the console."

void buildPlaceholderWindow(QMainWindow *window, const QString &className, const QString &title,
                            const QString &function);
