// The training game window on the offscreen platform, fed as its biofeedback window
// feeds it.
#include "live/tutorialgamewindow.h"

#include "live/biofeedbackwindow.h"
#include "live/twodaccelviewer.h"
#include "widgets/windowlook.h"

#include <QApplication>
#include <QGraphicsEllipseItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

namespace {

// Logs the missing name before returning null; T defaults to QWidget for callers that only check
// visibility.
template <class T = QWidget>
T *child(const QWidget &w, const char *name)
{
    T *found = w.findChild<T *>(QLatin1String(name));
    if (!found)
        qWarning("no widget %s", name);
    return found;
}

// Plays the game through its per-packet entry: every packet carries the head's tilt.
struct Player {
    tutorialgame &game;
    float accX = 0.0f;
    float accZ = 0.0f;

    // Sends one packet with fixed band values, only m1 (the EMG value shown in the label), alpha
    // and the tilt varying; newBands true marks a band update.
    void send(int m1, bool newBands, int alpha = 2000)
    {
        game.setData(180, 8000, 5000, 0, short(m1), 900, 900, 0, 3000, 0, short(alpha), 0, 0, accX, 0.0f, accZ,
                     newBands);
    }
    // The tilt is zero when the target is the ball's starting spot, x 278 and y 240.5, and 200
    // packets give it time to settle; holdBallAt(400, 100) sends accX 15.25 and accZ 17.5625.
    void holdBallAt(double x, double y)
    {
        accX = float((x - 278.0) / 8.0);
        accZ = float((240.5 - y) / 8.0);
        for (int n = 0; n < 200; ++n)
            send(14000, false);
    }
    void clearHole(int hole)
    {
        const QPoint at = game.state().holePosition(hole);
        // The ball is put 8 pixels into the hole's corner, so its box lies over the hole.
        holdBallAt(at.x() + 8, at.y() + 8);
        send(14000, true);
        // The band update at 14000 and then the one at 14002 form the clench that clears the hole
        // under the ball.
        send(14002, true);
    }
    // Every hole of the first three levels and the ball over the last one.
    void playToTheLastHole()
    {
        // A low m1 band update makes Start appear, and clicking it starts the game.
        send(2000, true);
        child<QPushButton>(game, "pushButton_Start")->click();
        for (int level = 0; level < 3; ++level)
            for (int h = 0; h < 4; ++h)
                if (game.state().holeVisible(h))
                    clearHole(h);
        // After three levels the ball rests over hole 1 with a band update at 14000 but no clench,
        // so the next send(14002, true) clears the last hole.
        const QPoint at = game.state().holePosition(1);
        holdBallAt(at.x() + 8, at.y() + 8);
        send(14000, true);
    }
};

QList<QMessageBox *> boxesOf(const QWidget &w)
{
    return w.findChildren<QMessageBox *>();
}

}

class TestTutorialGameWindow : public QObject {
    Q_OBJECT
private slots:
    void constructed();
    void deviceAndPostureViewer();
    void readyStartAndPlay();
    void hitButton();
    void endBoxDoesNotBlock();
    void closedGameShowsNoBox();
};

void TestTutorialGameWindow::constructed()
{
    int count = 0;
    // The game's owner is a biofeedback window; the count passed in changes as that window opens
    // and closes.
    biofeedback owner(&count);
    tutorialgame g(&owner);
    QCOMPARE(g.objectName(), QStringLiteral("tutorialgame"));
    QCOMPARE(g.windowTitle(), QStringLiteral("MainWindow"));
    QCOMPARE(g.size(), QSize(601, 500));
    QCOMPARE(g.minimumSize(), g.maximumSize());
    QCOMPARE(g.styleSheet(), QString::fromLatin1(kFormStyleSheet));
    QVERIFY(g.isWindow());
    // The game is a top-level window and still a child of its biofeedback window.
    QCOMPARE(g.parent(), &owner);

    QCOMPARE(child<QLabel>(g, "EDM")->text(), QStringLiteral("RF:"));
    QCOMPARE(child<QLabel>(g, "label_M")->text(), QStringLiteral("EMG"));
    QCOMPARE(child<QLabel>(g, "label_G")->text(), QStringLiteral("Gamma"));
    QCOMPARE(child<QLabel>(g, "label_B")->text(), QStringLiteral("Beta"));
    QCOMPARE(child<QLabel>(g, "label_A")->text(), QStringLiteral("Alpha"));
    QVERIFY(child<QLabel>(g, "label")->text().contains("Blue when Relaxed"));
    QCOMPARE(child<QPushButton>(g, "HIT")->text(), QStringLiteral("JAW or HIT (move ball into hole)"));
    QCOMPARE(child<QPushButton>(g, "pushButton_2D_accel")->text(), QStringLiteral("Posture Viewer"));
    QCOMPARE(child<QPushButton>(g, "pushButton_2D_accel")->cursor().shape(), Qt::PointingHandCursor);
    auto *start = child<QPushButton>(g, "pushButton_Start");
    QCOMPARE(start->text(), QString());
    QCOMPARE(start->iconSize(), QSize(50, 50));
    QCOMPARE(start->geometry(), QRect(270, 240, 60, 60));
    auto *status = child<QLabel>(g, "label_start");
    QCOMPARE(status->text(), QStringLiteral("Relax, wait for     <       to Start"));
    QCOMPARE(status->x(), 2);
    // The status label's bottom edge meets the graphics view's, whose geometry is 20 + 481 high.
    QCOMPARE(status->geometry().bottom() + 1, 20 + 481);
    auto *ball = child<QLabel>(g, "BALL");
    QCOMPARE(ball->geometry(), QRect(278, 240, 40, 40));
    QVERIFY(ball->testAttribute(Qt::WA_TranslucentBackground));
    QVERIFY(!ball->pixmap().isNull());
    for (const char *hidden : {"pushButton_Start", "HIT", "BALL"})
        QVERIFY2(!child(g, hidden)->isVisibleTo(&g), hidden);
    QVERIFY(status->isVisibleTo(&g));

    auto *view = child<QGraphicsView>(g, "graphicsView");
    QCOMPARE(view->geometry(), QRect(0, 20, 601, 481));
    QCOMPARE(view->scene()->sceneRect(), QRectF(0, 20, 596, 476));
    // Four zones and four holes, none shown yet.
    const QList<QGraphicsItem *> items = view->scene()->items();
    // Eight items: four zones and four holes.
    QCOMPARE(items.size(), 8);
    for (QGraphicsItem *item : items)
        QVERIFY(!item->isVisible());
}

void TestTutorialGameWindow::deviceAndPostureViewer()
{
    int count = 0;
    biofeedback owner(&count);
    tutorialgame g(&owner);
    // Before it has a viewer, accelerometer values go nowhere.
    const QVector<short> x{1}, y{2}, z{3, 4, 5, 6};
    // Accelerometer values passed before there is a viewer are dropped without effect.
    g.passAccel(&x, &y, &z);
    g.show();
    // Setting the device titles the window with the PDN and opens a posture viewer parented to the
    // game.
    g.setDevice(12);
    QCOMPARE(g.windowTitle(), QStringLiteral("12"));
    twoDaccelviewer *viewer = g.postureViewer();
    QVERIFY(viewer && viewer->isVisible());
    QCOMPARE(viewer->parent(), &g);
    viewer->hide();
    child<QPushButton>(g, "pushButton_2D_accel")->click();
    QVERIFY(viewer->isVisible());

    // Open behind its window, the button brings it forward with the focus.
    g.show();
    g.activateWindow();
    // Activation on the offscreen platform may take time, hence the long timeouts.
    QTRY_VERIFY_WITH_TIMEOUT(g.isActiveWindow(), 30000);
    child<QPushButton>(g, "pushButton_2D_accel")->click();
    QTRY_VERIFY_WITH_TIMEOUT(viewer->isActiveWindow(), 30000);
    QVERIFY(viewer->isVisible());
    g.close();
    QVERIFY(!viewer->isVisible());
}

void TestTutorialGameWindow::readyStartAndPlay()
{
    int count = 0;
    biofeedback owner(&count);
    tutorialgame g(&owner);
    g.show();
    Player p{g};
    // m1 6000 is too high to start, and the label shows the EMG value against the threshold.
    p.send(6000, true);
    QCOMPARE(child<QLabel>(g, "label_start")->text(), QStringLiteral("Relax, wait for 9.15471 < 8 to Start"));
    QCOMPARE(child<QLabel>(g, "EDM")->text(), QStringLiteral("RF180"));
    QCOMPARE(child<QLabel>(g, "label_M")->text(), QStringLiteral("EMG: 9.15471"));
    // Dropping m1 to 2000 swaps the waiting text for the Start button.
    p.send(2000, true);
    auto *start = child<QPushButton>(g, "pushButton_Start");
    QVERIFY(start->isVisible());
    QVERIFY(!child(g, "label_start")->isVisible());
    p.send(8002, true);  // a clench starts the game
    QVERIFY(!start->isVisible());
    QVERIFY(child(g, "HIT")->isVisible());
    auto *ball = child<QLabel>(g, "BALL");
    QVERIFY(ball->isVisible());
    QCOMPARE(ball->geometry(), QRect(278, 240, 40, 40));

    QGraphicsScene *scene = child<QGraphicsView>(g, "graphicsView")->scene();
    int holes = 0, zones = 0;
    for (QGraphicsItem *item : scene->items()) {
        QVERIFY(item->isVisible());
        auto *shape = static_cast<QAbstractGraphicsShapeItem *>(item);
        // A black brush marks a hole; every other item is a zone.
        if (shape->brush().color() == Qt::black) {
            ++holes;
            QCOMPARE(static_cast<QGraphicsEllipseItem *>(item)->rect().size(), QSizeF(55, 55));
        } else {
            ++zones;
        }
    }
    QCOMPARE(holes, 4);
    QCOMPARE(zones, 4);

    // The ball follows the head; zones take the level colours on a band update.
    p.holdBallAt(400, 100);
    QCOMPARE(ball->geometry(), QRect(400, 100, 40, 40));
    // A band update with alpha 5080 recolours the central zone at (200, 220) to the colour
    // expected for that value.
    p.send(8002, true, 5080);
    const QColor alpha = QColor::fromHsv(0, 255, 251);
    bool alphaZone = false;
    for (QGraphicsItem *item : scene->items()) {
        auto *ellipse = dynamic_cast<QGraphicsEllipseItem *>(item);
        if (ellipse && ellipse->rect() == QRectF(200, 220, 196, 76)) {
            QCOMPARE(ellipse->brush().color(), alpha);
            alphaZone = true;
        }
    }
    QVERIFY(alphaZone);

    // For anyone who wants to look at the game: not compared.
    const QString picture = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("../tutorialgame.png");
    // The picture is saved beside the test binary's directory, and saving it must succeed.
    QVERIFY(g.grab().save(picture));
}

void TestTutorialGameWindow::hitButton()
{
    int count = 0;
    biofeedback owner(&count);
    tutorialgame g(&owner);
    g.show();
    Player p{g};
    p.send(2000, true);
    child<QPushButton>(g, "pushButton_Start")->click();
    const QPoint at = g.state().holePosition(2);
    p.holdBallAt(at.x() + 5, at.y() + 5);
    // A band update with no clench still makes the hole under the ball the target, so HIT can
    // clear it.
    p.send(2100, true);  // no clench, but the hole under the ball is the target
    QVERIFY(g.state().holeVisible(2));
    child<QPushButton>(g, "HIT")->click();
    QVERIFY(!g.state().holeVisible(2));
    // Again over the hidden hole: nothing more happens.
    child<QPushButton>(g, "HIT")->click();
    // Hitting over a hidden hole leaves the other three holes shown.
    QVERIFY(g.state().holeVisible(0) && g.state().holeVisible(1) && g.state().holeVisible(3));
}

void TestTutorialGameWindow::endBoxDoesNotBlock()
{
    int count = 0;
    biofeedback owner(&count);
    owner.resetState(true);
    owner.attachDevice(12);
    owner.markOpen(true);
    // With the window reset, attached to PDN 12 and marked open, the count reads 1.
    QCOMPARE(count, 1);
    tutorialgame g(&owner);
    g.show();
    Player p{g};
    p.playToTheLastHole();
    QCOMPARE(g.state().level(), 3);
    // No box before the final clench.
    QVERIFY(!g.endBox());

    // The clench that clears the last hole shows the box and returns at once.
    p.send(14002, true);
    QMessageBox *box = g.endBox();
    QVERIFY(box);
    QVERIFY(box->isVisible());
    // The box is not modal, so the game keeps taking packets while it is shown.
    QVERIFY(!box->isModal());
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(box->windowTitle(), QStringLiteral("Game"));
    QCOMPARE(box->text(), QStringLiteral("Congratulations!"));
    QCOMPARE(box->styleSheet(), QString::fromLatin1(kMessageBoxStyleSheet));
    // Packets go on arriving under it: no second box.
    for (int n = 0; n < 12; ++n)
        p.send(14002, n % 4 == 0);
    // Clenches and band updates arriving under the box do not open a second one.
    QCOMPARE(boxesOf(g).size(), 1);
    QVERIFY(g.isVisible());

    // Closing the box ends the game: the game and its biofeedback window close.
    box->button(QMessageBox::Ok)->click();
    QVERIFY(!g.isVisible());
    QCOMPARE(g.state().level(), -1);
    // Closing the box resets the level to -1 and closes the biofeedback window, which brings its
    // count back to 0.
    QCOMPARE(count, 0);
    QVERIFY(g.isRetired());
}

void TestTutorialGameWindow::closedGameShowsNoBox()
{
    int count = 0;
    biofeedback owner(&count);
    owner.resetState(true);
    owner.markOpen(true);
    tutorialgame g(&owner);
    g.show();
    Player p{g};
    p.playToTheLastHole();
    g.close();
    // Closing the game also closes the biofeedback window it belongs to.
    QCOMPARE(count, 0);
    p.send(14002, true);
    QVERIFY(!g.endBox());
    QVERIFY(boxesOf(g).isEmpty());
    // A clench after closing clears nothing and shows no box.
    QVERIFY(g.state().holeVisible(1));
}

QTEST_MAIN(TestTutorialGameWindow)
#include "tst_tutorialgamewindow.moc"
