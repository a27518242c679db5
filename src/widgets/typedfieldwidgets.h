#pragma once

#include <QString>
#include <QVector>

#include <optional>

class QTextEdit;
class QWidget;

// A text field that holds a number, by the name its label gives it, and the text it goes
// back to when what was typed is no number: the value still in effect.
struct NumberField {
    QTextEdit *edit;
    QString name;
    QString kept;
};

// The numbers the fields hold, in their order. Fields that hold no number give none: they
// show their kept text again, and one message box, titled as the window, names each of
// them with what was typed.
QVector<std::optional<float>> takeTypedNumbers(QWidget *window, const QVector<NumberField> &fields);

// A number as the fields show it: up to six significant digits ("8", "12.5").
QString fieldText(float value);
