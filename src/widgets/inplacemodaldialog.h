#pragma once

class QDialog;

// Runs a dialog that is on screen as a modal one, where it stands, and returns its result
// as exec() does. Qt makes a window modal only as it is shown: hiding the dialog to show
// it again makes it vanish for a moment, and the window manager may place it anew. Until
// the dialog is done, the user's input to every other window of the program is held
// back, as a modal dialog holds it, and a click there brings the dialog forward. Windows
// opened from the dialog, popups and modal windows of their own take input as usual. A
// dialog that is not on screen is run by exec().
int execInPlace(QDialog *dialog);
