// Tag files: the reader of a tag file another program (or a person) wrote, and the
// writer's file made from controller events, read back.
//
// Input: the whole input is read as the tag file "E20121010_101010_TAG.txt", merged
// into a list that already holds tags. It is also cut into controller events for the
// writer: bytes 0-1 move the present by whole hours (so that the events meet the
// changes of daylight-saving time), then per event a 4-byte signed offset from the
// present in ticks, scaled by a shift (one byte) and a type byte.
//
// Properties: a refused file leaves the list as it was; an accepted one adds exactly the
// tags it reports, keeps the tags already there in their order and keeps the list in time
// order. The writer's file is named for its first valid event and reads back as its start
// tag, one tag per written event at that event's millisecond, in order, and the end tag.

#include "fuzzcheck.h"

#include "device/devicetime.h"
#include "device/ucrecords.h"
#include "files/tagfile.h"
#include "files/taglist.h"

#include <QFile>

namespace {

const QString kDateTime = QStringLiteral("20121010_101010");

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

void readForeignFile(const QByteArray &input)
{
    const QString path = fuzzScratchDir() + QStringLiteral("/E") + kDateTime + QStringLiteral("_TAG.txt");
    FUZZ_CHECK(writeFile(path, input));

    TagList tags;
    const qint64 origin = ticksFromDateTime(QDateTime::fromString(kDateTime, QStringLiteral("yyyyMMdd_HHmmss")));
    tags.insert(origin - 4096, QStringLiteral("before"));
    tags.insert(origin, QStringLiteral("at"));
    tags.insert(origin + 40960, QStringLiteral("after"));
    const TagList before = tags;

    const int added = readTagFile(path, &tags);
    FUZZ_CHECK(added >= -1);
    FUZZ_CHECK(tags.times.size() == tags.labels.size());
    if (added < 0) {
        FUZZ_CHECK(tags.times == before.times && tags.labels == before.labels);
        return;
    }
    FUZZ_CHECK(tags.size() == before.size() + added);
    for (int i = 1; i < tags.size(); ++i)
        FUZZ_CHECK(tags.times.at(i - 1) <= tags.times.at(i));
    // The tags that were there are still there, in their order.
    int found = 0;
    for (int i = 0; i < tags.size() && found < before.size(); ++i)
        if (tags.times.at(i) == before.times.at(found) && tags.labels.at(i) == before.labels.at(found))
            ++found;
    FUZZ_CHECK(found == before.size());
    for (const QString &label : std::as_const(tags.labels))
        FUZZ_CHECK(!label.isEmpty());
}

void writeAndReadBack(const uint8_t *data, size_t size)
{
    if (size < 2)
        return;
    // Present: 2014-01-01 plus up to 65535 hours (seven and a half years of them).
    const int hours = (data[0] << 8) | data[1];
    const QDateTime present = QDateTime(QDate(2014, 1, 1), QTime(0, 0)).addSecs(qint64(hours) * 3600);
    const qint64 now = ticksFromDateTime(present);

    QVector<UcEventRecord> events;
    for (size_t pos = 2; pos + 6 <= size; pos += 6) {
        const qint32 offset = qint32(quint32(data[pos]) << 24 | quint32(data[pos + 1]) << 16
                                     | quint32(data[pos + 2]) << 8 | quint32(data[pos + 3]));
        UcEventRecord e;
        e.time = now + qint64(offset) * (qint64(1) << (data[pos + 4] & 7));
        e.type = data[pos + 5] & 3;
        events.append(e);
    }
    const TagFileContent content = formatTagFile(events, now);
    FUZZ_CHECK(content.invalidCount >= 0 && content.invalidCount <= events.size());
    if (content.firstValid < 0) {
        FUZZ_CHECK(content.bytes.isEmpty() && content.invalidCount == events.size());
        return;
    }

    // The events the file holds: valid, not earlier than the one before, of a known type.
    QVector<const UcEventRecord *> written;
    qint64 prev = events.at(content.firstValid).time;
    qint64 last = prev;
    int discarded = content.firstValid;
    for (int j = content.firstValid; j < events.size(); ++j) {
        const UcEventRecord &e = events.at(j);
        if (e.time < prev || qAbs(e.time - now) > kTagValidityWindow) {
            ++discarded;
            continue;
        }
        prev = last = e.time;
        if (e.type == UcEventRecord::Neg || e.type == UcEventRecord::Pos)
            written.append(&e);
    }
    FUZZ_CHECK(discarded == content.invalidCount);

    const QString path = fuzzScratchDir() + QLatin1Char('/') + content.fileName();
    FUZZ_CHECK(writeFile(path, content.bytes));
    TagList tags;
    const int added = readTagFile(path, &tags);
    QFile::remove(path);

    // The file is named after the local time of its first valid event. In the hour that
    // the change back from summer time repeats, that name means two moments; a reader
    // can only take the first, so files named in that hour come back an hour early.
    const QDateTime named = QDateTime::fromString(content.dateTime, QStringLiteral("yyyyMMdd_HHmmss"));
    const qint64 firstMs = msFromTicks(events.at(content.firstValid).time);
    const qint64 namedMs = msSinceDeviceEpoch(named);
    if (firstMs - namedMs >= 1000 || firstMs - namedMs < -1000)
        return;

    FUZZ_CHECK(added == written.size() + 2);
    FUZZ_CHECK(tags.size() == added);
    FUZZ_CHECK(tags.labels.first() == QStringLiteral("S") + content.dateTime);
    FUZZ_CHECK(tags.labels.last() == QStringLiteral("END"));
    FUZZ_CHECK(msFromTicks(tags.times.last()) == msFromTicks(last) || msFromTicks(tags.times.last()) + 1 == msFromTicks(last));
    for (int i = 0; i < written.size(); ++i) {
        const UcEventRecord &e = *written.at(i);
        FUZZ_CHECK(tags.labels.at(i + 1) == (e.type == UcEventRecord::Neg ? QStringLiteral("NEG") : QStringLiteral("POS")));
        // Milliseconds are what the file keeps; a tick count back from them may lie one
        // millisecond below the event's own after truncation.
        const qint64 backMs = msFromTicks(tags.times.at(i + 1));
        FUZZ_CHECK(backMs == msFromTicks(e.time) || backMs + 1 == msFromTicks(e.time));
    }
}

}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzInitEnvironment();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 65536)
        return 0;
    readForeignFile(fuzzBytes(data, size));
    writeAndReadBack(data, size);
    return 0;
}
