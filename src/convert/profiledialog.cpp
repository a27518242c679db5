#include "convert/profiledialog.h"

#include "convert/profilesettings.h"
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

void ProfileDialog::on_buttonBox_accepted()
{
    QStringList texts;
    for (QLineEdit *edit : edits())
        texts.append(edit->text());
    saveProfile(texts, m_shownAtOpen, m_formDefaults);
}
