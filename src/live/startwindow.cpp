/*
 * Builds the live-display chooser on the shared ChooserWindow machinery and supplies its display
 * windows. When a process-wide factory is set, it makes each display; otherwise a showdatawindow
 * is wrapped in an adapter.
 */
#include "live/startwindow.h"

#include "live/displaywindowadapter.h"
#include "live/showdatawindow.h"

#include "ui_startwindow.h"

namespace {
startwindow::DisplayFactory &displayFactory()
{
    // This is a function-local static, so one factory serves every startwindow and exists before
    // any chooser is built.
    static startwindow::DisplayFactory factory;
    return factory;
}
}

void startwindow::setDisplayFactory(DisplayFactory factory)
{
    displayFactory() = std::move(factory);
}

startwindow::startwindow(int *portOwner, QWidget *)
    : ChooserWindow(portOwner, ChooserPolicy::liveDisplay()), ui(new Ui::startwindow)
{
    ui->setupUi(this);
    finishSetup({{ui->CBP1, ui->CBP2, ui->CBP3, ui->CBP4}, ui->checkWriteFileBox, ui->pushButton});
}

startwindow::~startwindow()
{
    delete ui;
}

std::unique_ptr<ChooserDisplay> startwindow::createDisplay(int *openWindowCount)
{
    // An empty std::function tests false, so setting an empty factory falls back to the program's
    // own window.
    if (displayFactory())
        return displayFactory()(openWindowCount);
    return std::make_unique<DisplayWindowAdapter<showdatawindow>>(new showdatawindow(openWindowCount));
}
