/*
 * Reads numbers typed into text fields. Each field that holds no number gets its kept text back,
 * and all such fields are reported in a single warning. Also formats numbers as the fields show
 * them.
 */
#include "widgets/typedfieldwidgets.h"

#include "platform/prompt.h"
#include "platform/typedvalue.h"

#include <QStringList>
#include <QTextEdit>
#include <QWidget>

QVector<std::optional<float>> takeTypedNumbers(QWidget *window, const QVector<NumberField> &fields)
{
    QVector<std::optional<float>> numbers;
    QStringList refused;
    for (const NumberField &f : fields) {
        const QString typed = f.edit->toPlainText();
        numbers.append(typedNumber(typed));
        // An empty optional marks a refused field, so the result keeps one entry per field, in
        // order.
        if (numbers.last())
            continue;
        refused.append(notANumberText(f.name, typed, f.kept));
        f.edit->setPlainText(f.kept);
    }
    if (!refused.isEmpty())
        Prompt::warning(window, window->windowTitle(), refused.join(QLatin1Char('\n')));
    return numbers;
}

QString fieldText(float value)
{
    return QString::number(double(value), 'g', 6);
}
