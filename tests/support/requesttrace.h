#pragma once

#include "ucemulator.h"

#include <QString>
#include <QStringList>

// The requests an emulator heard, written compactly for comparison in tests:
// "group/sub:arg:arg", runs of the same request as "...*n", separated by blanks.
// Example: "10/01 20/08:0B 10/10*100 20/09:00".
inline QString requestTrace(const QList<UcEmulator::Request> &requests)
{
    QStringList items;
    QString previous;
    int run = 0;
    auto flush = [&] {
        if (run > 0)
            items.append(run > 1 ? QStringLiteral("%1*%2").arg(previous).arg(run) : previous);
    };
    for (const auto &r : requests) {
        QString item = QStringLiteral("%1").arg(r.dataCode, 2, 16, QLatin1Char('0')).toUpper();
        for (int i = 0; i < r.payload.size(); ++i)
            item += (i == 0 ? QLatin1Char('/') : QLatin1Char(':'))
                    + QStringLiteral("%1").arg(quint8(r.payload.at(i)), 2, 16, QLatin1Char('0')).toUpper();
        if (item == previous) {
            ++run;
            continue;
        }
        flush();
        previous = item;
        run = 1;
    }
    flush();
    return items.join(QLatin1Char(' '));
}
