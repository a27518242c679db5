/*
 * The converter's main window. It lets the user pick an input file and passes the chosen
 * output-type index to the conversion engine it inherits. As the engine's ConversionHost, it
 * supplies the input path, a log in the message box, the options dialog and event handling. During
 * a conversion the controls are disabled and m_busy is set, and both are reset when the same call
 * returns.
 */
#include "convert/convertwindow.h"

#include "convert/convertoptionswindow.h"
#include "platform/prompt.h"
#include "widgets/windowlook.h"

#include "ui_ConvertWindow.h"

#include <QCoreApplication>
#include <QDir>

const char kConvertInputCaption[] = "Open File";
const char kConvertInputFilter[] = "Supported Files( *.edf  *.yrv *.EDF *.YRV ) ;; EDF File( *.edf *.EDF ) ;; "
                                   "YRV File( *.yrv *.YRV ) ;; All Files( *.* * )";

namespace {
const char kIconFile[] = "../images/yrv_ico.ico";
}

ConvertWindow::ConvertWindow(QWidget *)
    : QMainWindow(nullptr), ConversionEngine(this), ui((ensureWindowResources(), new Ui::ConvertWindow))
{
    ui->setupUi(this);
    // The window is fixed at its designed size.
    setMinimumSize(size());
    setMaximumSize(size());
    setWindowIconFromFile(this, QString::fromLatin1(kIconFile));
}

ConvertWindow::~ConvertWindow()
{
    delete ui;
}

void ConvertWindow::on_inBrwsPB_clicked()
{
    const QString path = Prompt::openFileName(this, tr(kConvertInputCaption), QDir::currentPath(),
                                              QString::fromLatin1(kConvertInputFilter));
    if (!path.isEmpty())
        ui->inLE->setText(path);
}

void ConvertWindow::on_cnvtPB_clicked()
{
    // Events are handled after the controls are disabled, so they redraw as disabled before the
    // synchronous dispatchConversion call.
    m_busy = true;
    setControlsEnabled(false);
    QCoreApplication::processEvents();
    dispatchConversion(ui->outTypCBox->currentIndex());
    setControlsEnabled(true);
    m_busy = false;
}

void ConvertWindow::setControlsEnabled(bool enabled)
{
    ui->cnvtPB->setEnabled(enabled);
    ui->inBrwsPB->setEnabled(enabled);
    ui->inLE->setEnabled(enabled);
    ui->outTypCBox->setEnabled(enabled);
}

QString ConvertWindow::inputPath() const
{
    return ui->inLE->text();
}

void ConvertWindow::appendLine(const QString &line)
{
    ui->msgPTE->appendPlainText(line);
}

bool ConvertWindow::runOptions(const ConvertOptionsBinding &binding)
{
    ConvertOptionsBinding b = binding;
    // A binding with no log gets this window as its log. The dialog is modal and destroyed on
    // return, and only OK counts as accepted.
    if (!b.log)
        b.log = this;
    ConvertOptionsWindow options(b, this);
    return options.exec() == QDialog::Accepted;
}

void ConvertWindow::processEvents()
{
    QCoreApplication::processEvents();
}

QObject *ConvertWindow::dialogParent() const
{
    return const_cast<ConvertWindow *>(this);
}
