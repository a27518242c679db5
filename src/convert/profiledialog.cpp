#include "convert/profiledialog.h"

#include "convert/profilesettings.h"
#include "platform/prompt.h"
#include "platform/typedvalue.h"
#include "widgets/maskedwidgets.h"

#include "ui_ProfileDialog.h"

ProfileDialog::ProfileDialog(QWidget *parent) : QDialog(parent), ui(new Ui::ProfileDialog)
{
    ui->setupUi(this);
    keepClicksOnMaskSlots(this);
    const QList<QLineEdit *> fields = edits();
    for (QLineEdit *edit : fields)
        m_formDefaults.append(edit->text());
    const QStringList values = loadProfile();
    for (int i = 0; i < fields.size(); ++i) {
        if (!values.at(i).isEmpty())
            fields.at(i)->setText(values.at(i));
        m_shownAtOpen.append(fields.at(i)->text());
    }
}

ProfileDialog::~ProfileDialog()
{
    delete ui;
}

QList<QLineEdit *> ProfileDialog::edits() const
{
    return {ui->lpidnameLE, ui->lpiddobLE,  ui->lpidsexLE,  ui->alphaLE,    ui->sigmaLE,   ui->deltaSE_D2,
            ui->deltaSE_D1, ui->deltaSE_T,  ui->deltaSE_S,  ui->deltaSE_B,  ui->deltaSE_G, ui->deltaME_D2,
            ui->deltaME_T,  ui->deltaME_A,  ui->deltaME_S,  ui->deltaME_B,  ui->deltaME_G};
}

bool ProfileDialog::dateOfBirthTaken()
{
    // A date left blank or as it was keeps the one stored, as before; a typed one must be
    // a day of the calendar, or the file and the EDF+ headers would get what is none.
    const QString typed = ui->lpiddobLE->text();
    const QString kept = m_shownAtOpen.value(1);
    if (typed == kept || QString(typed).remove(QLatin1Char('-')).trimmed().isEmpty() || typedDate(typed))
        return true;
    Prompt::warning(this, windowTitle(), notADateText(ui->lpiddobLa->text(), typed, kept));
    ui->lpiddobLE->setText(kept);
    ui->lpiddobLE->setFocus();
    return false;
}

void ProfileDialog::accept()
{
    if (!dateOfBirthTaken())
        return;  // the dialog stays, with the date it opened with
    QDialog::accept();
}

void ProfileDialog::on_buttonBox_accepted()
{
    // The form's accept runs first: what it refused is not written.
    if (result() != QDialog::Accepted)
        return;
    QStringList texts;
    for (QLineEdit *edit : edits())
        texts.append(edit->text());
    saveProfile(texts, m_shownAtOpen, m_formDefaults);
}
