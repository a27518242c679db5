/*
 * Sets up the biofeedback and training-game chooser over ChooserWindow, with gameMode choosing its
 * policy, and makes its displays. A settable process-wide factory makes them when present;
 * otherwise a biofeedback window is wrapped in a local adapter. The adapter forwards resetState,
 * openTrainingGame and markOpen to the window. It also reports the window's training game as the
 * window on screen while that game is visible.
 */
#include "live/startwindowbf.h"

#include "live/biofeedbackwindow.h"
#include "live/displaywindowadapter.h"
#include "live/tutorialgamewindow.h"

#include "ui_startwindowbf.h"

namespace {

startwindowbf::DisplayFactory &displayFactory()
{
    // There is one factory for every startwindowbf, held in a function-local static and shared
    // with setDisplayFactory.
    static startwindowbf::DisplayFactory factory;
    return factory;
}

// A biofeedback window with its part in a run.
class BiofeedbackDisplay : public DisplayWindowAdapter<biofeedback> {
public:
    using DisplayWindowAdapter<biofeedback>::DisplayWindowAdapter;
    void resetState(bool gameMode) override
    {
        // Each forward checks window() first, so calls made once the wrapped window is gone do
        // nothing.
        if (window())
            window()->resetState(gameMode);
    }
    void openTrainingGame(int pdn) override
    {
        if (window())
            window()->openTrainingGame(pdn);
    }
    void markOpen(bool gameMode) override
    {
        if (window())
            window()->markOpen(gameMode);
    }
    // In a game run the biofeedback window stays hidden and its game is on screen.
    QObject *windowOnScreen() const override
    {
        // The game is reported only while it exists and is visible; otherwise the adapter's usual
        // answer, the biofeedback window, stands.
        if (window() && window()->trainingGame() && window()->trainingGame()->isVisible())
            return window()->trainingGame();
        return DisplayWindowAdapter<biofeedback>::windowOnScreen();
    }
};

}

void startwindowbf::setDisplayFactory(DisplayFactory factory)
{
    displayFactory() = std::move(factory);
}

startwindowbf::startwindowbf(int *portOwner, bool gameMode, QWidget *)
    : ChooserWindow(portOwner, ChooserPolicy::biofeedback(gameMode)), ui(new Ui::startwindowbf), m_gameMode(gameMode)
{
    ui->setupUi(this);
    finishSetup({{ui->CBP1, ui->CBP2, ui->CBP3, ui->CBP4}, ui->checkWriteFileBox, ui->pushButton});
}

startwindowbf::~startwindowbf()
{
    delete ui;
}

std::unique_ptr<ChooserDisplay> startwindowbf::createDisplay(int *openWindowCount)
{
    if (displayFactory())
        return displayFactory()(openWindowCount);
    return std::make_unique<BiofeedbackDisplay>(new biofeedback(openWindowCount));
}
