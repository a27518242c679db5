/*
 * Checks Serial's open, settings, read and discard calls against the port that a UcEmulator
 * provides. Each test opens the emulator's port path and closes the handle at the end. Open
 * reports failure as kInvalidPort. Reads happen only after applySettings has succeeded. The upper
 * limits on elapsed time go through loadScaledMs rather than fixed numbers.
 */
#include "platform/serialport.h"
#include "emulatedport.h"
#include "machineload.h"
#include "ucemulator.h"

#include <QElapsedTimer>
#include <QTest>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

class TestSerialPort : public QObject {
    Q_OBJECT
private slots:
    // While the first handle is held, a second open of the same path must fail. Once that handle
    // is closed, the port must open again, so the refusal lasts only as long as the first handle.
    void secondOpenOfAHeldPortFails()
    {
        UcEmulator emulator;
        QVERIFY(emulator.isReady());
        const PortHandle first = Serial::open(emulator.portPath());
        QVERIFY(first != kInvalidPort);
        QCOMPARE(Serial::open(emulator.portPath()), kInvalidPort);
        Serial::close(first);
        const PortHandle again = Serial::open(emulator.portPath());
        QVERIFY(again != kInvalidPort);
        Serial::close(again);
    }

    void missingPathCannotBeOpened()
    {
        QCOMPARE(Serial::open(QStringLiteral("/nonexistent/ttyUSB0")), kInvalidPort);
    }

    // A path that exists but is a regular file rather than a terminal device must also be refused.
    void regularFileIsNotAPort()
    {
        QCOMPARE(Serial::open(QStringLiteral("/etc/hostname")), kInvalidPort);
    }

    // applySettings must leave the port fully raw: no canonical mode, echo, signals, input
    // translation, software flow control or output processing. It must also set 8 data bits, no
    // parity, one stop bit, no hardware flow control, modem lines ignored through CLOCAL, and an
    // output speed of 115200.
    void settingsAreRaw()
    {
        UcEmulator emulator;
        const PortHandle port = Serial::open(emulator.portPath());
        QVERIFY(port != kInvalidPort);
        QVERIFY(Serial::applySettings(port));
        termios tio;
        QCOMPARE(tcgetattr(port, &tio), 0);
        QCOMPARE(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), tcflag_t(0));
        QCOMPARE(tio.c_iflag & (ICRNL | INLCR | IXON | IXOFF | ISTRIP), tcflag_t(0));
        QCOMPARE(tio.c_oflag & OPOST, tcflag_t(0));
        QCOMPARE(tio.c_cflag & CSIZE, tcflag_t(CS8));
        QCOMPARE(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), tcflag_t(0));
        QVERIFY(tio.c_cflag & CLOCAL);
        QCOMPARE(cfgetospeed(&tio), speed_t(B115200));
        Serial::close(port);
    }

    // With the emulator silent, a one-byte read still reports success, but with zero bytes
    // received. It returns only after waiting at least 40 ms, and well before a second scaled by
    // loadScaledMs.
    void silentOneByteReadReturnsEmpty()
    {
        UcEmulator emulator;
        emulator.setSilent(true);
        const PortHandle port = Serial::open(emulator.portPath());
        QVERIFY(Serial::applySettings(port));
        quint8 b = 0;
        int received = -1;
        QElapsedTimer t;
        t.start();
        QVERIFY(Serial::read(port, &b, 1, &received));
        const qint64 ms = t.elapsed();
        QCOMPARE(received, 0);
        QVERIFY2(ms >= 40 && ms < loadScaledMs(1000), qPrintable(QString::number(ms)));
        Serial::close(port);
    }

    void readEndsAtAGapAfterBytes()
    {
        UcEmulator emulator;
        const PortHandle port = Serial::open(emulator.portPath());
        QVERIFY(Serial::applySettings(port));
        emulator.sendRaw(QByteArray("abc"));
        char buffer[100];
        int received = 0;
        QElapsedTimer t;
        t.start();
        QVERIFY(Serial::read(port, buffer, 100, &received));
        QCOMPARE(received, 3);
        QCOMPARE(QByteArray(buffer, 3), QByteArray("abc"));
        // The 25 ms gap ends it, long before the total of 100 * 25 + 25 ms.
        QVERIFY2(t.elapsed() < loadScaledMs(1500, 100 * 25 + 25), qPrintable(QString::number(t.elapsed())));
        Serial::close(port);
    }

    // Waiting until all 3 bytes of "old" are queued makes discardInput act on data already
    // received instead of racing the emulator. The bytes sent afterwards must still all arrive.
    void discardInputDropsOnlyWhatWasReceived()
    {
        UcEmulator emulator;
        const PortHandle port = Serial::open(emulator.portPath());
        QVERIFY(Serial::applySettings(port));
        emulator.sendRaw(QByteArray("old"));
        QVERIFY(waitForInputOnPort(port, 3));
        QVERIFY(Serial::discardInput(port));
        emulator.sendRaw(QByteArray("new"));
        char buffer[10];
        int received = 0;
        QVERIFY(Serial::read(port, buffer, 10, &received));
        QCOMPARE(QByteArray(buffer, received), QByteArray("new"));
        Serial::close(port);
    }
};

QTEST_GUILESS_MAIN(TestSerialPort)
#include "tst_serialport.moc"
