#pragma once

class QDialog;
class QEventLoop;

// Runs a dialog that is on screen as a modal one, where it stands, and returns its result
// as exec() does. Qt makes a window modal only as it is shown: hiding the dialog to show
// it again makes it vanish for a moment, and the window manager may place it anew. Until
// the dialog is done, the user's input to every other window of the program is held
// back, as a modal dialog holds it, and a click there brings the dialog forward. Windows
// opened from the dialog, popups and modal windows of their own take input as usual. A
// dialog that is not on screen is run by exec().
int execInPlace(QDialog *dialog);

// Runs a dialog that is on screen as a modal one, where it stands, until `loop` is ended,
// and returns what it was ended with; the dialog stays on screen. A dialog that turns
// from modal to modeless and back on screen (asking, then working, then showing its end)
// is never hidden and shown anew in between.
int runInPlace(QDialog *dialog, QEventLoop &loop);
