/*
 * Checks how tag times and labels are written into, and read back from, fixed 60-byte EDF
 * annotation areas. Times are ticks at 4096 per second, counted from the file's first packet at
 * Start. edfOnsetText turns a tick offset into signed text of at most four decimals, and
 * parseEdfAnnotations turns such text back into ticks. buildEdfAnnotationArea opens each area with
 * a time-keeping entry, then takes tags from a cursor while they are due and fit, moving the
 * cursor past each tag it writes or leaves out; logLeftOutEdfTags logs the left-out ones. The
 * helpers area, tal and timeKeeping build the expected bytes independently of the code under test.
 */
#include "files/edfannotations.h"
#include "platform/progress.h"
#include "recordinglog.h"

#include <QTest>

namespace {

constexpr qint64 Start = 1000000;  // ticks of the file's first packet
// Ticks per second. One tick is 1/4096 s, about 0.000244 s, so four decimals (steps of 0.0001 s)
// are enough to tell ticks apart.
constexpr qint64 Second = 4096;

// The bytes of an area: the given text, then zeros up to 60 bytes.
QByteArray area(const QByteArray &text)
{
    return text + QByteArray(60 - text.size(), '\0');
}

// One annotation entry: the onset, 0x14, the label, 0x14 and a closing 0x00. Its size is the onset
// length plus the label length plus 3.
QByteArray tal(const QByteArray &onset, const QByteArray &label)
{
    return onset + '\x14' + label + '\x14' + '\0';
}

// The time-keeping entry of a record: a whole-second onset with an empty label. For onset 0 that
// is 5 bytes: "+0", two 0x14 and one 0x00.
QByteArray timeKeeping(int onset)
{
    return "+" + QByteArray::number(onset) + "\x14\x14" + '\0';
}

} // namespace

class TestEdfAnnotations : public QObject {
    Q_OBJECT
private slots:
    void onsetText_data()
    {
        QTest::addColumn<qint64>("ticks");
        QTest::addColumn<QByteArray>("text");
        // The text is ticks / 4096 rounded to four decimals, with trailing zeros dropped and a
        // sign always written. For example, 43417 ticks are 10.59985 s and print as "+10.5999",
        // and 2458 ticks are 0.60010 s and print as "+0.6".
        QTest::newRow("zero") << qint64(0) << QByteArray("+0");
        QTest::newRow("one second") << Second << QByteArray("+1");
        QTest::newRow("one and a half") << Second * 3 / 2 << QByteArray("+1.5");
        QTest::newRow("one tick") << qint64(1) << QByteArray("+0.0002");
        QTest::newRow("minus one tick") << qint64(-1) << QByteArray("-0.0002");
        QTest::newRow("minus 2.25 s") << -Second * 9 / 4 << QByteArray("-2.25");
        QTest::newRow("4095 ticks") << qint64(4095) << QByteArray("+0.9998");
        QTest::newRow("43417 ticks") << qint64(43417) << QByteArray("+10.5999");
        QTest::newRow("0.6 s is 2458 ticks") << qint64(2458) << QByteArray("+0.6");
        QTest::newRow("100 ticks") << qint64(100) << QByteArray("+0.0244");
        QTest::newRow("3 h + 1 tick") << 3 * 3600 * Second + 1 << QByteArray("+10800.0002");
        QTest::newRow("1234567.8125 s") << qint64(1234567) * Second + 3328 << QByteArray("+1234567.8125");
        QTest::newRow("25 h + 1 tick") << 25 * 3600 * Second + 1 << QByteArray("+90000.0002");
        // 2^60 + 1 ticks are 2^48 s plus one tick. A double's 53-bit mantissa cannot hold that
        // sum, so the row checks that the last tick still shows in the text.
        QTest::newRow("beyond double") << (qint64(1) << 60) + 1 << QByteArray("+281474976710656.0002");
        // -2^63 ticks are exactly -2^51 s with no fraction, and the value has no positive
        // counterpart to negate into.
        QTest::newRow("most negative") << std::numeric_limits<qint64>::min()
                                       << QByteArray("-2251799813685248");
    }

    void onsetText()
    {
        QFETCH(qint64, ticks);
        QTEST(edfOnsetText(ticks), "text");
    }

    void areaGoldenBytes_data()
    {
        QTest::addColumn<int>("recordOnset");
        QTest::addColumn<QVector<qint64>>("times");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<qint64>("dueUntil");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("taken");

        // Rows given AlwaysDue hold no tag back because of its time, only because of room or the
        // cursor.
        const qint64 all = EdfAnnotation::AlwaysDue;
        QTest::newRow("no tag") << 0 << QVector<qint64>{} << QStringList{} << all
                                << area(timeKeeping(0)) << 0;
        QTest::newRow("one tag") << 16 << QVector<qint64>{Start + Second * 3 / 2} << QStringList{"NEG"} << all
                                 << area(timeKeeping(16) + tal("+1.5", "NEG")) << 1;
        QTest::newRow("two tags") << 8 << QVector<qint64>{Start + Second, Start + 10 * Second}
                                  << QStringList{"NEG", "POS"} << all
                                  << area(timeKeeping(8) + tal("+1", "NEG") + tal("+10", "POS")) << 2;
        // These three entries would take 5 + 6 + 11 = 22 bytes, and an 11-byte entry for "c" would
        // still fit, yet only two tags are taken. Room is not what holds the third back.
        QTest::newRow("third tag waits") << 0 << QVector<qint64>{Start, Start + 1, Start + 2}
                                         << QStringList{"a", "b", "c"} << all
                                         << area(timeKeeping(0) + tal("+0", "a") + tal("+0.0002", "b"))
                                         << 2;
        QTest::newRow("negative onset") << 0 << QVector<qint64>{Start - 1} << QStringList{"early"} << all
                                        << area(timeKeeping(0) + tal("-0.0002", "early")) << 1;
        // A 20-character label is written as its first 14 characters.
        QTest::newRow("label cut to 14 characters")
            << 0 << QVector<qint64>{Start + 4 * Second} << QStringList{"ABCDEFGHIJKLMNOPQRST"} << all
            << area(timeKeeping(0) + tal("+4", "ABCDEFGHIJKLMN")) << 1;
        QTest::newRow("multi-byte label")
            << 0 << QVector<qint64>{Start} << QStringList{QStringLiteral("M\u00FCde \u20AC")} << all
            << area(timeKeeping(0) + tal("+0", "M\xC3\xBC" "de \xE2\x82\xAC")) << 1;
        // NUL, 0x14, 0x15 and the newline each become one blank, so no label byte can end its
        // entry early or start a duration.
        QTest::newRow("control characters blanked")
            << 0 << QVector<qint64>{Start} << QStringList{QStringLiteral("A\x14" "B") + QChar(0) + "C\x15\n"} << all
            << area(timeKeeping(0) + tal("+0", "A B C  ")) << 1;
        // DEL and the C1 controls are control characters too; U+00A0 is not.
        QTest::newRow("DEL and C1 controls blanked")
            << 0 << QVector<qint64>{Start}
            << QStringList{QStringLiteral("a\x7F" "b\u0080c\u0085d\u009F" "e\u00A0")} << all
            << area(timeKeeping(0) + tal("+0", "a b c d e\xC2\xA0")) << 1;
        // Entries of 5 + 21 + 33 bytes: 59, one 0x00 stays.
        const QString nineUmlauts = QString(9, QChar(0x00E4));
        QTest::newRow("second tag fits exactly")
            << 0 << QVector<qint64>{Start + Second * 3 / 2, Start + 1}
            << QStringList{"ABCDEFGHIJKLMN", nineUmlauts + "BCDEF"} << all
            << area(timeKeeping(0) + tal("+1.5", "ABCDEFGHIJKLMN")
                    + tal("+0.0002", QByteArray("\xC3\xA4").repeated(9) + "BCDEF"))
            << 2;
        // Entries of 5 + 21 + 34 bytes fill the area to its last byte, the second
        // entry's own 0x00: both tags go in, whole.
        QTest::newRow("second tag filling the area to its last byte")
            << 0 << QVector<qint64>{Start + Second * 3 / 2, Start + 1}
            << QStringList{"ABCDEFGHIJKLMN", nineUmlauts + QChar(0x00E4) + "CDEF"} << all
            << timeKeeping(0) + tal("+1.5", "ABCDEFGHIJKLMN")
                   + tal("+0.0002", QByteArray("\xC3\xA4").repeated(10) + "CDEF")
            << 2;
        // One byte more (a longer onset) does not fit: the second tag waits, whole.
        QTest::newRow("second tag one byte beyond the area waits")
            << 0 << QVector<qint64>{Start + Second * 3 / 2, Start + 10 * Second + 1}
            << QStringList{"ABCDEFGHIJKLMN", nineUmlauts + QChar(0x00E4) + "CDEF"} << all
            << area(timeKeeping(0) + tal("+1.5", "ABCDEFGHIJKLMN")) << 1;
        // A lone tag whose entry is exactly as long as the room behind the time-keeping
        // entry (5 + 55 bytes) keeps its whole label.
        QTest::newRow("lone tag filling the area keeps its label")
            << 0 << QVector<qint64>{Start + Second}
            << QStringList{QStringLiteral("\U0001F600").repeated(12) + "ab"} << all
            << timeKeeping(0) + tal("+1", QByteArray("\xF0\x9F\x98\x80").repeated(12) + "ab") << 1;
        // The first entry takes 12 + 14 + 3 = 29 bytes, 34 with the time-keeping entry. A second
        // entry of the same size would need 63 of the 60 bytes, so it waits.
        QTest::newRow("long second tag waits")
            << 0 << QVector<qint64>{Start + 100000 * Second + 1, Start + 100000 * Second + 2}
            << QStringList{"ABCDEFGHIJKLMN", "OPQRSTUVWXYZab"} << all
            << area(timeKeeping(0) + tal("+100000.0002", "ABCDEFGHIJKLMN")) << 1;
        // Odd ticks take at most four decimals, so two full tags fit behind "+8".
        QTest::newRow("two full tags at odd ticks")
            << 8 << QVector<qint64>{Start + 43417, Start + 15 * Second + 4095}
            << QStringList{"ABCDEFGHIJKLMN", "OPQRSTUVWXYZab"} << all
            << area(timeKeeping(8) + tal("+10.5999", "ABCDEFGHIJKLMN") + tal("+15.9998", "OPQRSTUVWXYZab")) << 2;
        // 14 four-byte characters cannot fit behind the time-keeping entry: cut to 12.
        QTest::newRow("label too long for an empty area")
            << 0 << QVector<qint64>{Start + Second} << QStringList{QStringLiteral("\U0001F600").repeated(14)}
            << all << area(timeKeeping(0) + tal("+1", QByteArray("\xF0\x9F\x98\x80").repeated(12))) << 1;
        // dueUntil is Start + 100, so the tag at Start + 100 goes in, and the one at Start + 101
        // waits and is not counted as taken.
        QTest::newRow("not yet due") << 0 << QVector<qint64>{Start + 100, Start + 101} << QStringList{"a", "b"}
                                     << Start + 100 << area(timeKeeping(0) + tal("+0.0244", "a")) << 1;
        // 32768 ticks are 8 s, so the tag lying exactly on the bound is written as "+8".
        QTest::newRow("due bound is inclusive") << 0 << QVector<qint64>{Start + 32768} << QStringList{"a"}
                                                << Start + 32768 << area(timeKeeping(0) + tal("+8", "a")) << 1;
    }

    void areaGoldenBytes()
    {
        QFETCH(int, recordOnset);
        QFETCH(QVector<qint64>, times);
        QFETCH(QStringList, labels);
        QFETCH(qint64, dueUntil);
        int next = 0;
        const QVector<QString> labelVector(labels.begin(), labels.end());
        const QByteArray bytes = buildEdfAnnotationArea(recordOnset, Start, times, labelVector, &next, dueUntil);
        // Every area is exactly 60 bytes whatever it holds, and its last byte is 0x00 even when
        // the entries reach it.
        QCOMPARE(bytes.size(), 60);
        QTEST(bytes, "bytes");
        QTEST(next, "taken");
        QCOMPARE(bytes.at(59), '\0');
    }

    void areaStartsAtCursor()
    {
        const QVector<qint64> times{Start, Start + Second, Start + 2 * Second};
        const QVector<QString> labels{"a", "b", "c"};
        // next is a cursor into the tag lists. Starting at 2 writes only "c", 2 s after Start, and
        // leaves next at 3.
        int next = 2;
        QCOMPARE(buildEdfAnnotationArea(24, Start, times, labels, &next, EdfAnnotation::AlwaysDue),
                 area(timeKeeping(24) + tal("+2", "c")));
        QCOMPARE(next, 3);
        // A tag whose offset from the start overflows cannot be written; it is passed over.
        const QVector<qint64> extreme{std::numeric_limits<qint64>::max(), Start};
        next = 0;
        QVector<int> leftOut;
        QCOMPARE(buildEdfAnnotationArea(0, -Start, extreme, labels.mid(0, 2), &next, EdfAnnotation::AlwaysDue,
                                        &leftOut),
                 area(timeKeeping(0) + tal("+488.2813", "b")));
        QCOMPARE(next, 2);
        QCOMPARE(leftOut, QVector<int>{0});
    }

    void tagsBeyondTheReadersReachAreLeftOut_data()
    {
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<bool>("written");
        // MaxOnsetTicks is inclusive on both sides of Start: a tag exactly at the reach is
        // written, and one tick further out is not.
        const qint64 reach = EdfAnnotation::MaxOnsetTicks;
        QTest::newRow("at the reach") << reach << true;
        QTest::newRow("one tick beyond") << reach + 1 << false;
        QTest::newRow("at the reach before the start") << -reach << true;
        QTest::newRow("one tick before that") << -reach - 1 << false;
        QTest::newRow("a thousand years before") << qint64(-1000) * 365 * 86400 * Second << false;
    }

    void tagsBeyondTheReadersReachAreLeftOut()
    {
        // Whatever is written must read back: a tag is written exactly when our reader takes it.
        QFETCH(qint64, offset);
        QFETCH(bool, written);
        const QVector<qint64> times{Start + offset, Start + Second};
        const QVector<QString> labels{"far", "near"};
        int next = 0;
        QVector<int> leftOut;
        const QByteArray bytes = buildEdfAnnotationArea(0, Start, times, labels, &next, EdfAnnotation::AlwaysDue,
                                                        &leftOut);
        // next reaches 2 in every row, so a left-out tag counts as consumed and is not tried again
        // in a later area.
        QCOMPARE(next, 2);
        QCOMPARE(leftOut, written ? QVector<int>{} : QVector<int>{0});
        QVector<qint64> readTimes;
        QVector<QString> readLabels;
        // Parsing the built bytes back checks that the writing side and the reading side apply the
        // same bound.
        parseEdfAnnotations(bytes.constData(), int(bytes.size()), Start, &readTimes, &readLabels);
        QCOMPARE(readLabels, written ? (QVector<QString>{"far", "near"}) : QVector<QString>{"near"});
        QCOMPARE(readTimes.first(), written ? Start + offset : Start + Second);

        RecordingLog log;
        // Each left-out index gives one log line naming that tag's label.
        logLeftOutEdfTags(&log, labels, leftOut);
        QCOMPARE(log.lines, written ? QStringList{}
                                    : QStringList{"Tag \"far\" left out: its time lies too far from the start of the file"});
    }

    void dropConsumed()
    {
        QVector<qint64> times{1, 2, 3};
        QVector<QString> labels{"a", "b", "c"};
        // Drops the first n tags from both lists together; asking for more than remain empties
        // both.
        dropEdfTags(&times, &labels, 2);
        QCOMPARE(times, QVector<qint64>{3});
        QCOMPARE(labels, QVector<QString>{"c"});
        dropEdfTags(&times, &labels, 5);
        QVERIFY(times.isEmpty() && labels.isEmpty());
    }

    void parse_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QVector<qint64>>("times");
        QTest::addColumn<QStringList>("labels");
        // Onsets are read relative to Start, and the empty label of the time-keeping entry yields
        // no tag.
        QTest::newRow("time-keeping only") << area(timeKeeping(8)) << QVector<qint64>{} << QStringList{};
        QTest::newRow("one tag") << area(timeKeeping(0) + tal("+12.5", "x"))
                                 << QVector<qint64>{Start + 51200} << QStringList{"x"};
        // One onset may carry several labels, and each label gives its own tag at the same time.
        QTest::newRow("two labels one time") << area(timeKeeping(0) + "+3\x14one\x14two\x14" + '\0')
                                             << QVector<qint64>{Start + 3 * Second, Start + 3 * Second}
                                             << QStringList{"one", "two"};
        // A label after the time-keeping entry's empty one is still a tag, at onset +0.
        QTest::newRow("time-keeping with a label") << area("+0\x14\x14same\x14" + QByteArray(1, '\0'))
                                                   << QVector<qint64>{Start} << QStringList{"same"};
        // -0.000244140625 s is exactly one tick. The next row's four-decimal "-0.0002" (0.82 tick)
        // rounds to the same tick.
        QTest::newRow("negative, long form") << area(timeKeeping(0) + tal("-0.000244140625", "e"))
                                             << QVector<qint64>{Start - 1} << QStringList{"e"};
        QTest::newRow("negative") << area(timeKeeping(0) + tal("-0.0002", "e"))
                                  << QVector<qint64>{Start - 1} << QStringList{"e"};
        // A plus followed by a minus reads as negative, so "+-0.5" s is -2048 ticks.
        QTest::newRow("negative after a plus sign") << area(timeKeeping(0) + tal("+-0.5", "e") + tal("+-2", "f"))
                                                    << QVector<qint64>{Start - 2048, Start - 2 * Second}
                                                    << QStringList{"e", "f"};
        QTest::newRow("one tick, short form") << area(timeKeeping(0) + tal("+0.0002", "t"))
                                              << QVector<qint64>{Start + 1} << QStringList{"t"};
        QTest::newRow("long form unchanged") << area(tal("+10.599853515625", "a") + tal("+0.999755859375", "b"))
                                             << QVector<qint64>{Start + 43417, Start + 4095} << QStringList{"a", "b"};
        // 0.00018 s is 0.74 ticks, 0.0001 s 0.41 ticks.
        QTest::newRow("nearest tick") << area(tal("+0.00018", "up") + tal("+0.0001", "down") + tal("-0.00018", "n"))
                                      << QVector<qint64>{Start + 1, Start, Start - 1} << QStringList{"up", "down", "n"};
        QTest::newRow("half a tick rounds away from zero")
            << area(tal("+0.0001220703125", "a") + tal("-0.0001220703125", "b"))
            << QVector<qint64>{Start + 1, Start - 1} << QStringList{"a", "b"};
        // "1.25e1" s is 12.5 s, which is 51200 ticks.
        QTest::newRow("exponent form") << area(tal("+1.25e1", "x")) << QVector<qint64>{Start + 51200}
                                       << QStringList{"x"};
        // Each of these sign pairs, and a sign with no number, is refused, so none of these
        // entries gives a tag.
        QTest::newRow("doubled signs") << area(tal("--1", "a") + tal("-+1", "b") + tal("+-", "c") + tal("+-+1", "d"))
                                       << QVector<qint64>{} << QStringList{};
        // 0x15 starts a duration; the duration is not kept, and the onset stays 2 s.
        QTest::newRow("duration") << area(timeKeeping(0) + tal("+2\x15" "30", "d"))
                                  << QVector<qint64>{Start + 2 * Second} << QStringList{"d"};
        QTest::newRow("UTF-8 text") << area(timeKeeping(0) + tal("+1", "M\xC3\xBC" "de"))
                                    << QVector<qint64>{Start + Second} << QStringList{QStringLiteral("M\u00FCde")};
        // An onset that is not a number drops only its own entry; parsing goes on to the next one.
        QTest::newRow("not a number") << area(timeKeeping(0) + tal("+abc", "n") + tal("+1", "ok"))
                                      << QVector<qint64>{Start + Second} << QStringList{"ok"};
        QTest::newRow("not finite") << area(tal("+nan", "a") + tal("+inf", "b") + tal("-inf", "c"))
                                    << QVector<qint64>{} << QStringList{};
        // 7.9e8 s is within reach, while 1e300 s and -1e12 s are not and give no tag.
        QTest::newRow("out of reach") << area(tal("+1e300", "a") + tal("-1e12", "b") + tal("+7.9e8", "c"))
                                      << QVector<qint64>{Start + qint64(7.9e8) * Second} << QStringList{"c"};
        // -799999992 s lands exactly on Start - MaxOnsetTicks, so the reach is 799999992 s in
        // ticks. "+799999992.0002" is one tick past it, and 99999999999 s is far past it.
        QTest::newRow("out of reach, plain") << area(tal("+799999992.0002", "a") + tal("+99999999999", "b")
                                                     + tal("-799999992", "c"))
                                             << QVector<qint64>{Start - EdfAnnotation::MaxOnsetTicks}
                                             << QStringList{"c"};
        // Input of any length is read. Here 7 bytes with no closing 0x14 or 0x00 still give a tag,
        // with the label running to the end of the bytes.
        QTest::newRow("no terminator") << QByteArray("+5\x14tail", 7) << QVector<qint64>{Start + 5 * Second}
                                       << QStringList{"tail"};
    }

    void parse()
    {
        QFETCH(QByteArray, bytes);
        QVector<qint64> times;
        QVector<QString> got;
        parseEdfAnnotations(bytes.constData(), int(bytes.size()), Start, &times, &got);
        QTEST(times, "times");
        QFETCH(QStringList, labels);
        QCOMPARE(got, QVector<QString>(labels.begin(), labels.end()));
    }

    void onsetsRoundTripToTheTick()
    {
        // Every fraction of a second, near zero and far out: at most four decimals, no
        // trailing zero, and the tick comes back.
        for (const qint64 whole : {qint64(0), qint64(10), qint64(-3), qint64(799999991)}) {
            // Each whole second is swept over all 4096 ticks, counting down for a negative second,
            // and 799999991 s lies just inside the reach. A tick spans 2.44 steps of 0.0001 s, and
            // four-decimal rounding moves a time by at most 0.00005 s (0.2 tick), so reading to
            // the nearest tick gets the tick back.
            for (qint64 r = 0; r < Second; ++r) {
                const qint64 offset = whole * Second + (whole < 0 ? -r : r);
                const QByteArray text = edfOnsetText(offset);
                const qsizetype dot = text.indexOf('.');
                QVERIFY2(dot < 0 || (text.size() - dot - 1 <= 4 && !text.endsWith('0')), text.constData());
                int next = 0;
                const QByteArray bytes = buildEdfAnnotationArea(0, Start, {Start + offset}, {"t"}, &next,
                                                                EdfAnnotation::AlwaysDue);
                QVector<qint64> times;
                QVector<QString> labels;
                parseEdfAnnotations(bytes.constData(), int(bytes.size()), Start, &times, &labels);
                QVERIFY2(times == QVector<qint64>{Start + offset}, text.constData());
            }
        }
    }

    void sortIsStable()
    {
        QVector<qint64> times{5, 1, 5, 0, 1};
        QVector<QString> labels{"a", "b", "c", "d", "e"};
        // Equal times keep their input order: the two 1s stay b then e, and the two 5s stay a then
        // c.
        sortEdfTags(&times, &labels);
        QCOMPARE(times, (QVector<qint64>{0, 1, 1, 5, 5}));
        QCOMPARE(labels, (QVector<QString>{"d", "b", "e", "a", "c"}));
    }
};

QTEST_GUILESS_MAIN(TestEdfAnnotations)
#include "tst_edfannotations.moc"
