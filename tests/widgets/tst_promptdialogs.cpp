// The window adapters of the prompt and progress seams: real message boxes built from
// the request, and progress dialogs behind Progress::create.
#include "widgets/progressdialog.h"
#include "widgets/promptdialogs.h"
#include "modaldriver.h"
#include "paintcounter.h"

#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

// Tests the widget adapters behind the prompt and progress interfaces. DialogPromptHandler turns a
// Prompt::MessageRequest into a real QMessageBox and maps the answered box back to Prompt flags.
// DialogProgress wraps a QProgressDialog, which Progress::create returns once
// installDialogProgress has set the factory. Each message test registers a whenModalShown callback
// before calling message(), because message() waits until the box is answered. The callback
// records what the box shows, then clicks a button or closes the box.
class TestPromptDialogs : public QObject {
    Q_OBJECT

private slots:
    void messageBox_data()
    {
        QTest::addColumn<int>("buttons");
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("result");
        QTest::newRow("ok") << int(Prompt::Ok) << "Ok" << int(Prompt::Ok);
        QTest::newRow("yes") << int(Prompt::Yes | Prompt::No) << "Yes" << int(Prompt::Yes);
        QTest::newRow("no") << int(Prompt::Yes | Prompt::No) << "No" << int(Prompt::No);
        QTest::newRow("cancel") << int(Prompt::Ok | Prompt::Cancel) << "Cancel" << int(Prompt::Cancel);
        // Closing the box counts as Cancel when Cancel is offered; the next row shows it counts as
        // Ok when Ok stands alone.
        QTest::newRow("closed, ok and cancel") << int(Prompt::Ok | Prompt::Cancel) << "close" << int(Prompt::Cancel);
        QTest::newRow("closed, ok alone") << int(Prompt::Ok) << "close" << int(Prompt::Ok);
    }
    void messageBox()
    {
        QFETCH(int, buttons);
        QFETCH(QString, action);
        DialogPromptHandler handler;
        Prompt::MessageRequest request;
        request.title = "WARNING";
        request.text = "Comport is busy,try again later";
        request.styleSheet = "background-color: rgb(1, 2, 3);";
        request.fontPointSize = 10;
        request.informativeText = "Do you want to overwrite?";
        request.buttons = buttons;
        // Collects title, text, style sheet, point size and informative text, then the sorted
        // button names; only the first five are compared below.
        QStringList seen;
        whenModalShown([&](QWidget *dialog) {
            auto *box = qobject_cast<QMessageBox *>(dialog);
            QVERIFY(box);
            seen << box->windowTitle() << box->text() << box->styleSheet() << QString::number(box->font().pointSize())
                 << box->informativeText();
            QStringList names;
            // Removing '&' drops mnemonic markers, so a button labelled "&Yes" matches "Yes".
            for (QAbstractButton *b : box->buttons())
                names << b->text().remove('&');
            names.sort();
            seen << names.join(',');
            if (action == "close") {
                box->close();
                // Returning here skips the click loop, so the result comes from closing alone.
                return;
            }
            for (QAbstractButton *b : box->buttons())
                if (b->text().remove('&').compare(action, Qt::CaseInsensitive) == 0)
                    b->click();
        });
        // QTEST compares against the "result" column of the current data row.
        QTEST(handler.message(request), "result");
        QCOMPARE(seen.mid(0, 5), (QStringList{"WARNING", "Comport is busy,try again later",
                                              "background-color: rgb(1, 2, 3);", "10", "Do you want to overwrite?"}));
    }

    // A box without a title of its own carries the program's name, not the binary's.
    void plainBoxHasNoStyleOfItsOwn()
    {
        DialogPromptHandler handler;
        Prompt::MessageRequest request;
        request.text = "Shutdown each Sensor for low-power storage";
        QString sheet = "unset";
        QString title;
        whenModalShown([&](QWidget *dialog) {
            sheet = dialog->styleSheet();
            title = dialog->windowTitle();
            // The request sets no buttons, yet an Ok button exists to click, and message() reports
            // Ok.
            qobject_cast<QMessageBox *>(dialog)->button(QMessageBox::Ok)->click();
        });
        QCOMPARE(handler.message(request), int(Prompt::Ok));
        // An empty sheet, rather than the "unset" starting value, shows the box was seen and given
        // no style.
        QCOMPARE(sheet, QString());
        QCOMPARE(title, QStringLiteral("Tamrelo"));
    }

    void progressDialog()
    {
        // This must run before Progress::create for the dynamic_cast below to find a
        // DialogProgress.
        installDialogProgress();
        Progress::Spec spec;
        spec.title = "Upload";
        spec.label = "Reading...";
        spec.cancelText = "Abort";
        spec.maximum = 40;
        std::unique_ptr<Progress> progress = Progress::create(spec);
        auto *dialogProgress = dynamic_cast<DialogProgress *>(progress.get());
        QVERIFY(dialogProgress);
        QProgressDialog *dialog = dialogProgress->dialog();
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Upload"));
        QCOMPARE(dialog->labelText(), QStringLiteral("Reading..."));
        QCOMPARE(dialog->maximum(), 40);
        QVERIFY(dialog->isModal());
        progress->setValue(40);  // the end is always shown
        QCOMPARE(dialog->value(), 40);
        QCOMPARE(progress->value(), 40);
        QVERIFY(!progress->wasCanceled());
        // Cancelling the QProgressDialog directly is reported through the adapter's wasCanceled.
        dialog->cancel();
        QVERIFY(progress->wasCanceled());
        progress.reset();
        // Leaves no factory installed for the tests that follow.
        Progress::setFactory(nullptr);
    }

    void progressIsPaintedByItsFirstEvents()
    {
        Progress::Spec spec;
        spec.title = "Erase Memory Module";
        spec.label = "Erasing";
        // With maximum and minimum both 0, QProgressDialog shows a busy indicator rather than a
        // percentage.
        spec.maximum = 0;
        DialogProgress progress(spec);
        // The predicate limits the count to paints of the dialog itself.
        PaintCounter paints([&](QWidget *w) { return w == progress.dialog(); });
        // A single processEvents call has to both show the dialog and get it painted.
        progress.processEvents();
        QVERIFY(progress.dialog()->isVisible());
        QVERIFY(paints.count > 0);
    }

    void untitledProgressCarriesTheProgramName()
    {
        Progress::Spec spec;
        spec.label = "Reading Packets from Memory Module...";
        DialogProgress progress(spec);
        QCOMPARE(progress.dialog()->windowTitle(), QStringLiteral("Tamrelo"));
    }

    void progressWithoutCancel()
    {
        Progress::Spec spec;
        spec.label = "Converting";
        DialogProgress progress(spec);
        // Without cancelText, either no push button exists or the one found is hidden within the
        // dialog.
        QPushButton *cancel = progress.dialog()->findChild<QPushButton *>();
        QVERIFY(!cancel || !cancel->isVisibleTo(progress.dialog()));
    }
};

QTEST_MAIN(TestPromptDialogs)
#include "tst_promptdialogs.moc"
