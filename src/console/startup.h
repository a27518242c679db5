#pragma once

#include <functional>

// The program's start: the main window is built first (its constructor already looks
// for the controller), then a first run - recognised by a configuration file that does
// not open - asks for the terms and writes the default settings, then the main window
// is shown and the event loop runs.
struct StartupSteps {
    std::function<void()> buildMainWindow;
    std::function<bool()> acceptTerms;  // runs the terms dialog; true when accepted
    std::function<int()> showAndRun;    // shows the main window, runs the loop
};

// The exit code: 0 when the terms were declined (nothing written, nothing shown),
// otherwise the event loop's.
int runStartup(const StartupSteps &steps);
