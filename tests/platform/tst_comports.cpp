/*
 * Checks how COM port numbers map to device paths: with TAMRELO_COM_PORTS set, number n picks the
 * nth colon-separated entry counting from 1, and zero or a number past the list or past fifty
 * gives an empty string; unset, the machine's USB serial devices are listed, ttyUSB first.
 */
#include "platform/comports.h"

#include <QTest>

class TestComPorts : public QObject {
    Q_OBJECT
private slots:
    void listFromEnvironment_data()
    {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("path");
        QTest::newRow("first") << "/dev/pts/7:/dev/pts/3" << 1 << "/dev/pts/7";
        QTest::newRow("second") << "/dev/pts/7:/dev/pts/3" << 2 << "/dev/pts/3";
        QTest::newRow("past the end") << "/dev/pts/7:/dev/pts/3" << 3 << "";
        QTest::newRow("COM0") << "/dev/pts/7" << 0 << "";
        // Entry 1 is empty yet still counted, so /dev/pts/3 stays number 2.
        QTest::newRow("an empty entry keeps its number") << ":/dev/pts/3" << 2 << "/dev/pts/3";
    }
    void listFromEnvironment()
    {
        QFETCH(QString, variable);
        QFETCH(int, n);
        QFETCH(QString, path);
        qputenv("TAMRELO_COM_PORTS", variable.toLocal8Bit());
        QCOMPARE(comPortPath(n), path);
    }

    void atMostFiftyPorts()
    {
        QStringList many;
        for (int i = 0; i < 60; ++i)
            many << QStringLiteral("/tmp/port%1").arg(i);
        qputenv("TAMRELO_COM_PORTS", many.join(QLatin1Char(':')).toLocal8Bit());
        // Sixty entries are given and fifty kept: number 50 is the entry at index 49.
        QCOMPARE(comPortPath(50), QStringLiteral("/tmp/port49"));
        QCOMPARE(comPortPath(51), QString());
    }

    void usbDevicesWithoutTheVariable()
    {
        qunsetenv("TAMRELO_COM_PORTS");
        const QStringList paths = comPortPaths();
        // Whatever this machine has: only USB serial devices, ttyUSB before ttyACM.
        bool seenAcm = false;
        // Once an ACM path is seen, any later USB path fails the order check.
        for (const QString &p : paths) {
            QVERIFY(p.startsWith("/dev/ttyUSB") || p.startsWith("/dev/ttyACM"));
            if (p.startsWith("/dev/ttyACM"))
                seenAcm = true;
            else
                QVERIFY(!seenAcm);
        }
    }
};

QTEST_GUILESS_MAIN(TestComPorts)
#include "tst_comports.moc"
