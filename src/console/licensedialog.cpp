/*
 * Builds the terms dialog; the comma expression runs ensureWindowResources before the generated
 * form is created, and About mode hides the label and leaves only Ok.
 */
#include "console/licensedialog.h"

#include "widgets/windowlook.h"

#include "ui_LicenseDialog.h"

LicenseDialog::LicenseDialog(bool firstRun, QWidget *parent)
    : QDialog(parent), ui((ensureWindowResources(), new Ui::LicenseDialog))
{
    ui->setupUi(this);
    if (!firstRun) {
        ui->label->hide();
        ui->buttonBox->setStandardButtons(QDialogButtonBox::Ok);
    }
}

LicenseDialog::~LicenseDialog()
{
    delete ui;
}

bool askTermsAccepted()
{
    LicenseDialog dialog(true, nullptr);
    return dialog.exec() == QDialog::Accepted;
}
