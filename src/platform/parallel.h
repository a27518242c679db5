#pragma once

#include <functional>

// Runs work(0) .. work(parts - 1) and returns when every part is done: part 0 on the
// calling thread, the others on threads of the global pool as far as it has free ones,
// the rest on the calling thread after its own. The parts must not depend on each other;
// none may touch a widget or process events.
void runInParts(int parts, const std::function<void(int part)> &work);

// The parts worth splitting work into here: the cores, at most `most`.
int partsFor(int most);
