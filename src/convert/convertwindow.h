#pragma once

#include "convert/conversionengine.h"
#include "convert/conversionhost.h"

#include <QMainWindow>

namespace Ui {
class ConvertWindow;
}

// The converter: an input file, the output type and the convert button, with a log.
// It carries the conversion engine (so ConvertWindow::convertRawToEdf and the other
// engine functions are its own) and is the engine's host with real widgets: the input
// line, the log, the options dialog, modal boxes and progress under this window.
class ConvertWindow : public QMainWindow, private ConversionHost, public ConversionEngine {
    Q_OBJECT

public:
    // The parent is not used: the converter is a top-level window.
    explicit ConvertWindow(QWidget *parent = nullptr);
    ~ConvertWindow() override;

    // True while a conversion runs; the main window must not replace the window then.
    bool isBusy() const { return m_busy; }

private slots:
    void on_inBrwsPB_clicked();
    void on_cnvtPB_clicked();

private:
    // ConversionHost
    QString inputPath() const override;
    void appendLine(const QString &line) override;
    bool runOptions(const ConvertOptionsBinding &binding) override;
    void processEvents() override;
    QObject *dialogParent() const override;

    void setControlsEnabled(bool enabled);

    Ui::ConvertWindow *ui;
    bool m_busy = false;
};

// The converter's file chooser.
extern const char kConvertInputCaption[];  // "Open File"
// The filters as the user reads them; the chooser also accepts upper-case extensions,
// and "All Files" names without a dot.
extern const char kConvertInputFilter[];
