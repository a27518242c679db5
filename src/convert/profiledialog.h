#pragma once

#include <QDialog>
#include <QStringList>

class QLineEdit;
namespace Ui {
class ProfileDialog;
}

// The profile editor: the patient profile, the band centres and the analysis
// thresholds of the settings file, loaded on construction and written back on OK.
class ProfileDialog : public QDialog {
    Q_OBJECT

public:
    explicit ProfileDialog(QWidget *parent = nullptr);
    ~ProfileDialog() override;

public slots:
    // OK: refused, with a word, while the date of birth holds a typed date that is none.
    void accept() override;

private slots:
    void on_buttonBox_accepted();

private:
    bool dateOfBirthTaken();
    QList<QLineEdit *> edits() const;  // in profileKeys() order

    Ui::ProfileDialog *ui;
    QStringList m_formDefaults;  // the form's own texts
    QStringList m_shownAtOpen;   // the texts after loading the file
};
