#pragma once

class QWidget;

// A click in a masked line edit to the right of its last slot leaves the cursor past the
// end, where nothing can be typed: a one-letter box takes every click in its right half
// so. Such a click puts the cursor on the first blank slot after what is filled in, or on
// the last slot when every slot is filled. For every masked line edit inside `form`.
void keepClicksOnMaskSlots(QWidget *form);
