// The viewer's edits of the caller's tags and range.
#include "viewer/tagedits.h"

#include "device/devicetime.h"

#include <QtTest>

namespace {

// Ticks of a moment s seconds plus ms milliseconds after the device epoch.
qint64 at(qint64 s, qint64 ms = 0)
{
    return ticksFromMs(s * 1000 + ms);
}

// Parallel lists: entry i of labels names the tag at entry i of times. Edits must keep them the
// same length and times sorted.
struct Tags {
    QVector<qint64> times;
    QVector<QString> labels;
};

}

class TestTagEdits : public QObject {
    Q_OBJECT
private slots:
    void insertIndex_data();
    void insertIndex();
    void addCursorTag_data();
    void addCursorTag();
    void threeClicksAtOneTime();
    void removeTags();
    void setStart_data();
    void setStart();
    void startTagMoves();
    void setEnd_data();
    void setEnd();
    void shownTimeRoundsUp_data();
    void shownTimeRoundsUp();
};

// The index is the first position whose time is at least t. A new tag therefore goes before equal
// times; for example, 25 lands before 30 at index 3.
void TestTagEdits::insertIndex_data()
{
    QTest::addColumn<qint64>("t");
    QTest::addColumn<int>("index");
    // Tags at 10, 20, 20, 30.
    QTest::newRow("before all") << qint64(5) << 0;
    QTest::newRow("on the first") << qint64(10) << 0;
    QTest::newRow("before the equal ones") << qint64(20) << 1;
    QTest::newRow("between") << qint64(25) << 3;
    QTest::newRow("after all") << qint64(31) << 4;
}

void TestTagEdits::insertIndex()
{
    QFETCH(qint64, t);
    QFETCH(int, index);
    const QVector<qint64> times = {10, 20, 20, 30};
    QCOMPARE(tagInsertIndex(times, t), index);
}

// At most two tags may share the cursor time. With none there, each non-empty field adds a tag,
// the second field's tag first in the list. With one there, only one more is added, and with two,
// none. Both fields empty add "New Tag".
void TestTagEdits::addCursorTag_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<int>("alreadyThere");          // tags at the cursor time before
    QTest::addColumn<QStringList>("labelsAtTime");  // afterwards, in list order
    QTest::addColumn<QString>("firstAfter");        // "-": the field is left alone
    QTest::addColumn<QString>("secondAfter");
    const QString same = QStringLiteral("-");
    QTest::newRow("both empty") << "" << "" << 0 << QStringList{"New Tag"} << "New Tag" << same;
    QTest::newRow("only the second") << "" << "b" << 0 << QStringList{"b"} << "b" << "";
    QTest::newRow("only the first") << "a" << "" << 0 << QStringList{"a"} << same << same;
    QTest::newRow("only the first, one there") << "a" << "" << 1 << QStringList{"a", "old"} << same << "a";
    QTest::newRow("both, none there") << "a" << "b" << 0 << QStringList{"b", "a"} << same << same;
    QTest::newRow("both, one there") << "a" << "b" << 1 << QStringList{"b", "old"} << same << same;
    QTest::newRow("both, two there") << "a" << "b" << 2 << QStringList{"old", "old"} << same << same;
}

void TestTagEdits::addCursorTag()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(int, alreadyThere);
    QFETCH(QStringList, labelsAtTime);
    QFETCH(QString, firstAfter);
    QFETCH(QString, secondAfter);
    const qint64 t = 5000;
    // Tags before and after the cursor time show that neighbours stay in place.
    Tags tags{{1000}, {"before"}};
    for (int i = 0; i < alreadyThere; ++i) {
        tags.times.append(t);
        tags.labels.append(QStringLiteral("old"));
    }
    tags.times.append(9000);
    tags.labels.append(QStringLiteral("after"));

    // The :: prefix names the free function, which the slot's name hides.
    const TagAddition r = ::addCursorTag(&tags.times, &tags.labels, t, first, second);
    QStringList atTime;
    for (int i = 0; i < tags.times.size(); ++i) {
        if (tags.times[i] == t)
            atTime.append(tags.labels[i]);
    }
    QCOMPARE(atTime, labelsAtTime);
    QCOMPARE(tags.labels.first(), QStringLiteral("before"));
    QCOMPARE(tags.labels.last(), QStringLiteral("after"));
    QCOMPARE(tags.times.size(), tags.labels.size());
    QVERIFY(std::is_sorted(tags.times.cbegin(), tags.times.cend()));
    // An empty optional means the field is left as it was, shown as "-".
    QCOMPARE(r.firstText.value_or(QStringLiteral("-")), firstAfter);
    QCOMPARE(r.secondText.value_or(QStringLiteral("-")), secondAfter);
}

void TestTagEdits::threeClicksAtOneTime()
{
    // T+ with the fields as the viewer leaves them: two "New Tag" tags, then nothing.
    Tags tags;
    QString first, second;
    for (int click = 0; click < 3; ++click) {
        // Each click sees the fields as the previous click left them. Click 1 adds "New Tag" and
        // fills the first field. Click 2 adds a second one and fills the second field. Click 3
        // finds two tags there and adds nothing.
        const TagAddition r = ::addCursorTag(&tags.times, &tags.labels, 4096, first, second);
        first = r.firstText.value_or(first);
        second = r.secondText.value_or(second);
    }
    QCOMPARE(tags.labels, (QVector<QString>{"New Tag", "New Tag"}));
    QCOMPARE(tags.times, (QVector<qint64>{4096, 4096}));
    QCOMPARE(first, QStringLiteral("New Tag"));
    QCOMPARE(second, QStringLiteral("New Tag"));
}

void TestTagEdits::removeTags()
{
    Tags tags{{1, 2, 3, 4, 5}, {"a", "b", "c", "d", "e"}};
    ::removeTags(&tags.times, &tags.labels, {3, 1, 3, 9, -1});
    QCOMPARE(tags.times, (QVector<qint64>{1, 3, 5}));
    QCOMPARE(tags.labels, (QVector<QString>{"a", "c", "e"}));
    ::removeTags(&tags.times, &tags.labels, {0, 1, 2});
    QVERIFY(tags.times.isEmpty());
    QVERIFY(tags.labels.isEmpty());
    // Renaming in an empty list fails.
    QVERIFY(!renameTag(&tags.labels, 0, QStringLiteral("x")));
}

void TestTagEdits::setStart_data()
{
    QTest::addColumn<qint64>("cursor");
    QTest::addColumn<qint64>("end");
    QTest::addColumn<qint64>("start");  // -1: refused
    // The start is the cursor rounded up to a whole second, and it is refused unless it falls
    // before the end.
    QTest::newRow("0.3 s past a second") << at(100, 300) << at(200) << at(101);
    QTest::newRow("on a whole second") << at(100) << at(200) << at(100);
    QTest::newRow("at the end") << at(200) << at(200) << qint64(-1);
    QTest::newRow("after the end") << at(201) << at(200) << qint64(-1);
    // 199.5 s rounds to 200 s, which is not before the end of 200 s.
    QTest::newRow("rounded onto the end") << at(199, 500) << at(200) << qint64(-1);
    // 199.2 s rounds to 200 s, still before an end of 200.5 s.
    QTest::newRow("rounded below an end inside the second") << at(199, 200) << at(200, 500) << at(200);
}

void TestTagEdits::setStart()
{
    QFETCH(qint64, cursor);
    QFETCH(qint64, end);
    QFETCH(qint64, start);
    const std::optional<RangeMark> r = rangeStartAt(cursor, end);
    QCOMPARE(r.has_value(), start >= 0);
    if (!r)
        return;
    QCOMPARE(r->ticks, start);
    QCOMPARE(r->shown, deviceEpoch().addMSecs(msFromTicks(start)));
    // The shown time is rounded to the second.
    QCOMPARE(r->shown.time().msec(), 0);
}

void TestTagEdits::startTagMoves()
{
    Tags tags{{at(50), at(150)}, {"x", "y"}};
    // Placing START again moves the one START tag, sorted among the others, instead of adding a
    // second one.
    placeRangeTag(&tags.times, &tags.labels, QStringLiteral("START"), at(101));
    placeRangeTag(&tags.times, &tags.labels, QStringLiteral("START"), at(120));
    QCOMPARE(tags.labels, (QVector<QString>{"x", "START", "y"}));
    QCOMPARE(tags.times, (QVector<qint64>{at(50), at(120), at(150)}));
}

void TestTagEdits::setEnd_data()
{
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("cursor");
    QTest::addColumn<qint64>("end");  // -1: refused
    // The rows expect lengths of 8 or 16 s. A cursor 20 s after the start gives 16 s, and 7.9 s is
    // refused.
    QTest::newRow("20 s after the start") << at(100) << at(120) << at(116);
    QTest::newRow("16 s after") << at(100) << at(116) << at(116);
    QTest::newRow("8 s after") << at(100) << at(108) << at(108);
    QTest::newRow("under 8 s after") << at(100) << at(107, 900) << qint64(-1);
    QTest::newRow("at the start") << at(100) << at(100) << qint64(-1);
    QTest::newRow("before the start") << at(100) << at(90) << qint64(-1);
    // A start between seconds: 8-s lengths from it, then down to the second.
    QTest::newRow("start inside a second") << at(100, 400) << at(109) << at(108);
}

void TestTagEdits::setEnd()
{
    QFETCH(qint64, start);
    QFETCH(qint64, cursor);
    QFETCH(qint64, end);
    const std::optional<RangeMark> r = rangeEndAt(cursor, start);
    QCOMPARE(r.has_value(), end >= 0);
    if (!r)
        return;
    QCOMPARE(r->ticks, end);
    QCOMPARE(r->shown, deviceEpoch().addMSecs(msFromTicks(end)));
}

void TestTagEdits::shownTimeRoundsUp_data()
{
    QTest::addColumn<qint64>("ticks");
    QTest::addColumn<qint64>("shownMs");
    // The shown time goes up to the next whole second whenever it has whole milliseconds past one.
    QTest::newRow("0.1 s past a second") << at(3600, 100) << qint64(3601000);
    QTest::newRow("on a second") << at(3600) << qint64(3600000);
    QTest::newRow("five ticks past") << at(3600) + 5 << qint64(3601000);
    // By the row's name, one tick makes no whole millisecond, so the time stays on the second,
    // while five ticks do and round up.
    QTest::newRow("one tick past: no whole millisecond") << at(3600) + 1 << qint64(3600000);
}

void TestTagEdits::shownTimeRoundsUp()
{
    QFETCH(qint64, ticks);
    QFETCH(qint64, shownMs);
    QCOMPARE(rangeTimeShown(ticks), deviceEpoch().addMSecs(shownMs));
}

// No widgets are used, so no QApplication is created.
QTEST_APPLESS_MAIN(TestTagEdits)
#include "tst_tagedits.moc"
