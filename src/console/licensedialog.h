#pragma once

#include <QDialog>

namespace Ui {
class LicenseDialog;
}

// The program's terms. On the first run it asks whether they are accepted (Yes/No);
// otherwise (About) it only shows them, with a single Ok.
class LicenseDialog : public QDialog {
    Q_OBJECT
public:
    LicenseDialog(bool firstRun, QWidget *parent = nullptr);
    ~LicenseDialog() override;

private:
    Ui::LicenseDialog *ui;
};

// Runs the first-run dialog modally; true when the terms were accepted.
bool askTermsAccepted();
