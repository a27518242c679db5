#pragma once

#include <QString>
#include <QVector>

#include <algorithm>

// Tags: two parallel vectors, times (ticks of 1/4096 s since the device epoch, in
// ascending order) and labels; entry i of both is one tag. "START" and "END" mark a
// chosen range. Tags with equal times keep the order in which they were added.
struct TagList {
    QVector<qint64> times;
    QVector<QString> labels;

    int size() const { return int(times.size()); }
    bool isEmpty() const { return times.isEmpty(); }
    void clear()
    {
        times.clear();
        labels.clear();
    }
    // Inserts before the first tag that is later, so equal times stay in insertion order.
    void insert(qint64 time, const QString &label) { insertTag(&times, &labels, time, label); }

    static void insertTag(QVector<qint64> *times, QVector<QString> *labels, qint64 time,
                          const QString &label)
    {
        const auto at = std::upper_bound(times->cbegin(), times->cend(), time);
        const auto i = at - times->cbegin();
        times->insert(i, time);
        labels->insert(i, label);
    }
};

extern const char kTagStartLabel[];  // "START"
extern const char kTagEndLabel[];    // "END"
// The marks a conversion of a recording puts at its first packet and one packet period
// after its last: the made-up packets before and after them are not data.
extern const char kTagDataStartLabel[];  // "DataStart"
extern const char kTagDataEndLabel[];    // "DataEnd"
