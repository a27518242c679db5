#pragma once

#include <QtGlobal>

// Big-endian fields of the device records and files.
inline quint16 readBe16(const quint8 *p) { return quint16((p[0] << 8) | p[1]); }

inline quint64 readBeN(const quint8 *p, int n)
{
    quint64 v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    return v;
}

inline qint64 readBe48(const quint8 *p) { return qint64(readBeN(p, 6)); }

// The low 48 bits of `value`, most significant byte first.
inline void writeBe48(qint64 value, quint8 *out)
{
    const quint64 v = quint64(value);
    for (int i = 0; i < 6; ++i)
        out[i] = quint8(v >> (8 * (5 - i)));
}
