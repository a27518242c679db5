#pragma once

#include "ucemulator.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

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

// A responder that answers one request (data code and sub-command) with the given
// bytes and leaves every other request to the model.
inline std::function<std::optional<QByteArray>(const UcEmulator::Request &)>
answerInstead(quint8 dataCode, quint8 subCommand, const QByteArray &reply)
{
    return [=](const UcEmulator::Request &r) -> std::optional<QByteArray> {
        if (r.dataCode == dataCode && r.subCommand() == subCommand)
            return reply;
        return std::nullopt;
    };
}

// A reply of the request's own group that is no acknowledgement.
inline QByteArray notAnAcknowledgement(quint8 dataCode)
{
    return UcEmulator::frame(dataCode, QByteArray(1, char(0x7F)));
}
