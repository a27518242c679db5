// The training game's rules, without its window.
#include "live/gamestate.h"

#include <QtTest>

namespace {

// Band order gives the indices into GameInput::bands. M2 is 0 and M1 is 1.
enum Band { M2, M1, G2, G1, UP, Beta, Sigma, Alpha, Theta, Delta };

// Fixes rfValue at 180, which readiness checks as "RF180", along with rr and rPeak. Among the
// bands only M1 is set; the rest keep GameInput's own values.
GameInput input(int m1, bool newBands, float accX = 0, float accY = 0, float accZ = 0)
{
    GameInput in;
    in.rfValue = 180;
    in.rr = 8000;
    in.rPeak = 5000;
    in.bands[M1] = qint16(m1);
    in.newBands = newBands;
    in.accX = accX;
    in.accY = accY;
    in.accZ = accZ;
    return in;
}

// A player of the game: every packet carries the head's current tilt.
struct Player {
    GameState g;
    float accX = 0.0f;
    float accZ = 0.0f;

    // The Y tilt is always sent as 0, so only X and Z steer the ball here.
    void send(int m1, bool newBands, bool windowVisible = true)
    {
        g.setData(input(m1, newBands, accX, 0.0f, accZ), windowVisible);
    }
    // Ready (a relaxed EMG level after a band update), then started with the Start
    // button, the head at rest: the baseline is 0.
    void start(int relaxedM1 = 2000)
    {
        // An M1 of 2000 is a ready sum, since readiness shows every sum from 2 up to 5243 as
        // ready.
        send(relaxedM1, true);
        QVERIFY(g.ready());
        g.start();
        QVERIFY(g.started());
    }
    // Holds the head so that the filtered accelerometer settles where it puts the ball
    // at (x, y): 8 pixels a count from the middle (278, 240.5) of the field.
    void holdBallAt(int m1, double x, double y)
    {
        // Inverse of the ball mapping. For a ball at (60, 80), accX = (60 - 278) / 8 = -27.25 and
        // accZ = (240.5 - 80) / 8 = 20.0625.
        accX = float((x - 278.0) / 8.0);
        accZ = float((240.5 - y) / 8.0);
        // 200 packets let the filtered value settle. newBands is false on each, so no band update
        // picks a target while the ball moves.
        for (int n = 0; n < 200; ++n)
            send(m1, false);
    }
    // A clench with the ball over the hole: the hole goes.
    void clearHole(int hole, bool windowVisible = true)
    {
        const QPoint at = g.holePosition(hole);
        // A hole reaches 20 pixels right and down from its position (see holeContainment), so an
        // offset of 8 puts the ball well inside it.
        holdBallAt(14000, at.x() + 8, at.y() + 8);
        send(14000, true, windowVisible);  // a band update: the hole under the ball is the target
        // 14002 is the lowest level that counts as a clench (hitByEmgLevel). The rise from 14000
        // is only 1, so the hit comes from the level.
        send(14002, true, windowVisible);  // a clench
    }
};

}

class TestGameState : public QObject {
    Q_OBJECT
private slots:
    void construction();
    void readiness_data();
    void readiness();
    void startByClench_data();
    void startByClench();
    void hitByEmgLevel_data();
    void hitByEmgLevel();
    void holeContainment_data();
    void holeContainment();
    void ballCentreAndLimits_data();
    void ballCentreAndLimits();
    void hitButtonOverHiddenHole();
    void levelsToTheEnd();
    void hiddenGamePlacesNoHoles();
    void closedGameAsksForNoBox();
    void zoneColours_data();
    void zoneColours();
    void labels();
};

// Holes are placed for level 0 but hidden until the game starts. Each zone is the scene inset on
// all sides: Gamma by 50 (596 - 100 = 496 wide), Beta by 130 and Alpha by 200 (596 - 400 = 196).
// The EMG zone is the whole scene.
void TestGameState::construction()
{
    GameState g;
    QVERIFY(!g.ready());
    QVERIFY(!g.started());
    QCOMPARE(g.level(), 0);
    QCOMPARE(g.statusText(), QStringLiteral("Relax, wait for     <       to Start"));
    QVERIFY(g.statusVisible());
    QVERIFY(!g.startButtonVisible());
    QCOMPARE(g.ballRect(), QRect(278, 240, 40, 40));
    const QPoint level0[] = {{55, 75}, {491, 75}, {55, 371}, {491, 371}};
    for (int h = 0; h < GameState::kHoles; ++h) {
        QCOMPARE(g.holePosition(h), level0[h]);
        QVERIFY(!g.holeVisible(h));
    }
    QCOMPARE(GameState::sceneRect(), QRect(0, 20, 596, 476));
    QCOMPARE(GameState::zoneRect(GameState::EmgZone), QRect(0, 20, 596, 476));
    QCOMPARE(GameState::zoneRect(GameState::GammaZone), QRect(50, 70, 496, 376));
    QCOMPARE(GameState::zoneRect(GameState::BetaZone), QRect(130, 150, 336, 216));
    QCOMPARE(GameState::zoneRect(GameState::AlphaZone), QRect(200, 220, 196, 76));
}

// The number in the status grows with M1 + M2: 2 gives 0.00305157 and 5244 gives 8.00122. A sum
// counts as ready only when this number is below 8. Sums of 1 or less give the head message
// instead and are never ready.
void TestGameState::readiness_data()
{
    QTest::addColumn<int>("m2");
    QTest::addColumn<int>("m1");
    QTest::addColumn<bool>("ready");
    QTest::addColumn<QString>("status");

    QTest::newRow("5243 is below 8 dB") << 0 << 5243 << true << "Relax, wait for 7.99969 < 8 to Start";
    QTest::newRow("5244 is not") << 0 << 5244 << false << "Relax, wait for 8.00122 < 8 to Start";
    // 2000 + 3244 = 5244, the same sum as the row above, so M2 adds to M1.
    QTest::newRow("sum from both bands") << 2000 << 3244 << false << "Relax, wait for 8.00122 < 8 to Start";
    QTest::newRow("0") << 0 << 0 << false << "Head Staight and Steady";
    QTest::newRow("1") << 0 << 1 << false << "Head Staight and Steady";
    QTest::newRow("-1") << 0 << -1 << false << "Head Staight and Steady";
    QTest::newRow("2") << 0 << 2 << true << "Relax, wait for 0.00305157 < 8 to Start";
}

void TestGameState::readiness()
{
    QFETCH(int, m2);
    QFETCH(int, m1);
    QFETCH(bool, ready);
    GameState g;
    GameInput in = input(m1, false);
    in.bands[M2] = qint16(m2);
    // The same packet is sent three times without a band update, to show the state is steady and
    // not counting packets.
    for (int n = 0; n < 3; ++n) {
        g.setData(in, true);
        QCOMPARE(g.ready(), ready);
        QCOMPARE(g.startButtonVisible(), ready);
        QCOMPARE(g.statusVisible(), !ready);
        QTEST(g.statusText(), "status");
    }
    QVERIFY(!g.started());
    QCOMPARE(g.rfText(), QStringLiteral("RF180"));
}

void TestGameState::startByClench_data()
{
    QTest::addColumn<int>("m1");
    QTest::addColumn<bool>("started");
    QTest::addColumn<bool>("hint");
    // The EMG rise is half the new sum less half the previous one (2000).
    QTest::newRow("rise 3001") << 8002 << true << false;
    QTest::newRow("rise 3000") << 8000 << false << false;
    QTest::newRow("rise 2999") << 7998 << false << true;
}

void TestGameState::startByClench()
{
    QFETCH(int, m1);
    QFETCH(bool, started);
    QFETCH(bool, hint);
    GameState g;
    g.setData(input(2000, true), true);
    QVERIFY(g.startButtonVisible());
    QVERIFY(!g.statusVisible());
    g.setData(input(m1, false), true);
    QCOMPARE(g.started(), started);
    QCOMPARE(g.startButtonVisible(), !started);
    QCOMPARE(g.statusVisible(), hint);
    if (hint)
        QCOMPARE(g.statusText(), QStringLiteral("Clench JAW harder or HIT button!"));
    // Starting shows the level-0 holes, including holes 0 and 3.
    if (started)
        QVERIFY(g.holeVisible(0) && g.holeVisible(3));
}

void TestGameState::hitByEmgLevel_data()
{
    QTest::addColumn<int>("m1");
    QTest::addColumn<bool>("hit");
    QTest::newRow("14001 is no clench") << 14001 << false;
    QTest::newRow("14002 is") << 14002 << true;
}

void TestGameState::hitByEmgLevel()
{
    // The EMG stays high, so the rise stays small: only the level can hit.
    QFETCH(int, m1);
    QFETCH(bool, hit);
    Player p;
    p.start();
    // A rise of 13990 / 2 - 1000 = 5995, far past the start threshold, yet no hole goes because no
    // hole is the target.
    p.send(13990, true);  // a rise, but over no hole
    QVERIFY(p.g.holeVisible(0));
    p.holdBallAt(13990, 60, 80);
    // (60, 80) lies inside hole 0's reach from (55, 75) to (74, 94).
    QCOMPARE(p.g.ballRect().topLeft(), QPoint(60, 80));
    p.send(13990, true);
    QCOMPARE(p.g.targetHole(), 0);
    QVERIFY(p.g.holeVisible(0));
    // From 13990 to 14002 the rise is only 6, so a hit at 14002 and none at 14001 shows the level
    // threshold alone decides it.
    p.send(m1, true);
    QCOMPARE(!p.g.holeVisible(0), hit);
    QVERIFY(p.g.holeVisible(1));
}

// Hole 0 at (55, 75) covers x 55 to 74 and y 75 to 94. At level 3 the centre hole is index 1.
void TestGameState::holeContainment_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QPoint>("ball");
    QTest::addColumn<int>("hole");
    QTest::newRow("top left corner of hole 0") << 0 << QPoint(55, 75) << 0;
    QTest::newRow("bottom right reach of hole 0") << 0 << QPoint(74, 94) << 0;
    QTest::newRow("one right of it") << 0 << QPoint(75, 94) << -1;
    QTest::newRow("one left of hole 0") << 0 << QPoint(54, 75) << -1;
    QTest::newRow("one above hole 0") << 0 << QPoint(55, 74) << -1;
    QTest::newRow("hole 3") << 0 << QPoint(500, 380) << 3;
    QTest::newRow("the centre hole") << 3 << QPoint(273, 228) << 1;
    // A hidden hole keeps its last place and still counts.
    QTest::newRow("hidden hole of level 2") << 2 << QPoint(273, 75) << 0;
}

void TestGameState::holeContainment()
{
    QFETCH(int, level);
    QFETCH(QPoint, ball);
    GameState g;
    // Each level up to the row's level is placed in turn, which is what leaves hidden holes at
    // their last placed spot.
    for (int l = 0; l <= level; ++l)
        g.placeHoles(l);
    QTEST(g.holeAt(ball.x(), ball.y()), "hole");
}

// X and Y add up to move the ball 8 pixels per count: 1 + 1 gives 278 + 16 = 294. Rising Z moves
// the ball up. The left edge is 0 and the right is 556 (596 - 40). Vertically the ball stops at 20
// above and 461 below, and at rest it sits at y 240.
void TestGameState::ballCentreAndLimits_data()
{
    QTest::addColumn<float>("accX");
    QTest::addColumn<float>("accY");
    QTest::addColumn<float>("accZ");
    QTest::addColumn<QPoint>("ball");
    QTest::newRow("at the baseline") << 0.0f << 0.0f << 0.0f << QPoint(278, 240);
    QTest::newRow("X + Y 100 above") << 60.0f << 40.0f << 0.0f << QPoint(556, 240);
    QTest::newRow("X + Y 100 below") << -50.0f << -50.0f << 0.0f << QPoint(0, 240);
    QTest::newRow("Z rising: up") << 0.0f << 0.0f << 100.0f << QPoint(278, 20);
    QTest::newRow("Z falling: down") << 0.0f << 0.0f << -100.0f << QPoint(278, 461);
    QTest::newRow("two counts right") << 1.0f << 1.0f << 0.0f << QPoint(294, 240);
}

void TestGameState::ballCentreAndLimits()
{
    QFETCH(float, accX);
    QFETCH(float, accY);
    QFETCH(float, accZ);
    Player p;
    p.start();
    // start() sets the baseline with the head at rest, and 200 packets let the filter settle.
    for (int n = 0; n < 200; ++n)
        p.g.setData(input(2000, false, accX, accY, accZ), true);
    QTEST(p.g.ballRect().topLeft(), "ball");
    QCOMPARE(p.g.ballRect().size(), QSize(40, 40));
}

void TestGameState::hitButtonOverHiddenHole()
{
    Player p;
    p.start();
    p.clearHole(0);
    QVERIFY(!p.g.holeVisible(0));
    // The ball still lies over hole 0: a band update makes it the target again.
    p.send(14000, true);
    QCOMPARE(p.g.targetHole(), 0);
    // A button hit on a hole already cleared brings back no hole and leaves the level at 0.
    p.g.hit();
    QVERIFY(!p.g.holeVisible(0));
    for (int h = 1; h < GameState::kHoles; ++h)
        QVERIFY(p.g.holeVisible(h));
    QCOMPARE(p.g.level(), 0);
}

void TestGameState::levelsToTheEnd()
{
    // Four levels, eleven holes; clearing the last asks for the box once, and the game
    // ends when the box is closed.
    Player p;
    GameState &g = p.g;
    p.start();
    int holesCleared = 0;
    // Visible holes per level in index order: 4, 4, 2 and 1, eleven in all. The single level-3
    // hole is index 1.
    const QVector<QVector<QPoint>> levels = {
        {{55, 75}, {491, 75}, {55, 371}, {491, 371}},
        {{273, 75}, {488, 221}, {268, 376}, {55, 221}},
        {{406, 221}, {135, 221}},
        {{273, 228}},
    };
    for (int level = 0; level < GameState::kLevels; ++level) {
        QCOMPARE(g.level(), level);
        QVector<QPoint> shown;
        for (int h = 0; h < GameState::kHoles; ++h)
            if (g.holeVisible(h))
                shown.append(g.holePosition(h));
        QCOMPARE(shown, levels[level]);
        for (int h = 0; h < GameState::kHoles; ++h) {
            if (!g.holeVisible(h))
                continue;
            // The box is never requested before the last hole is cleared.
            QVERIFY(!g.takeBoxRequest());
            p.clearHole(h);
            // The last hole of a level brings the next level's holes at once.
            QVERIFY(!g.holeVisible(h) || g.level() == level + 1);
            ++holesCleared;
        }
    }
    QCOMPARE(holesCleared, 11);
    QVERIFY(g.finished());
    // takeBoxRequest reports the request once and then clears it, so every later call in the loop
    // gets false.
    QVERIFY(g.takeBoxRequest());
    // More packets while the box is up ask for no second one.
    for (int n = 0; n < 20; ++n) {
        // Band updates and plain packets alternate at clench level while the game is finished.
        p.send(14002, n % 2 == 0);
        QVERIFY(!g.takeBoxRequest());
    }
    g.boxClosed();
    // Closing the box ends the game, shown as level -1.
    QCOMPARE(g.level(), -1);
}

void TestGameState::hiddenGamePlacesNoHoles()
{
    Player p;
    p.start();
    for (int h = 0; h < GameState::kHoles - 1; ++h)
        p.clearHole(h);
    // Clearing the last level-0 hole while hidden still moves to level 1, but no holes are shown
    // for it.
    p.clearHole(3, false);  // the last hole goes while the window is hidden
    QCOMPARE(p.g.level(), 1);
    for (int h = 0; h < GameState::kHoles; ++h)
        QVERIFY(!p.g.holeVisible(h));
}

void TestGameState::closedGameAsksForNoBox()
{
    Player p;
    GameState &g = p.g;
    p.start();
    for (int level = 0; level < GameState::kLevels - 1; ++level)
        for (int h = 0; h < GameState::kHoles; ++h)
            if (g.holeVisible(h))
                p.clearHole(h);
    // Three levels cleared leave level 3 with its single hole, index 1.
    QCOMPARE(g.level(), 3);
    const QPoint at = g.holePosition(1);
    p.holdBallAt(14000, at.x() + 8, at.y() + 8);
    p.send(14000, true);
    QCOMPARE(g.targetHole(), 1);
    // Closing after the target is set, so only the closed state stops the clench below.
    g.markClosed();
    p.send(14002, true);
    QVERIFY(g.holeVisible(1));  // a closed game takes no more data
    QVERIFY(!g.takeBoxRequest());
    QVERIFY(!g.finished());
}

void TestGameState::zoneColours_data()
{
    QTest::addColumn<int>("band");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("zone");
    QTest::addColumn<int>("hue");
    QTest::addColumn<int>("value_");

    // Zone level (M1 + M2 - 800) / 40 = 0.5: coloured as level 1.
    QTest::newRow("EMG 0.5") << int(M1) << 820 << int(GameState::EmgZone) << 255 << 35;
    QTest::newRow("Beta 1500 gives 0") << int(Beta) << 1500 << int(GameState::BetaZone) << 255 << 35;
    QTest::newRow("Alpha 5080 gives 254") << int(Alpha) << 5080 << int(GameState::AlphaZone) << 0 << 251;
    QTest::newRow("Alpha beyond 254") << int(Alpha) << 6000 << int(GameState::AlphaZone) << 0 << 251;
    QTest::newRow("Alpha 32") << int(Alpha) << 640 << int(GameState::AlphaZone) << 255 << 128;
    QTest::newRow("Gamma 31.9") << int(G1) << 2076 << int(GameState::GammaZone) << 255 << 125;
}

void TestGameState::zoneColours()
{
    QFETCH(int, band);
    QFETCH(int, value);
    QFETCH(int, zone);
    Player p;
    GameState &g = p.g;
    // Starting with M1 at 2 keeps the EMG sum ready while no other band is set.
    p.start(2);
    // Zones are uncoloured after start until the next band update.
    QVERIFY(!g.zonesColoured());
    // M1 stays at 2 unless M1 is the band under test.
    GameInput in = input(band == M1 ? value : 2, true);
    in.bands[size_t(band)] = qint16(value);
    g.setData(in, true);
    QVERIFY(g.zonesColoured());
    const HsvColour c = g.zoneColour(GameState::Zone(zone));
    QTEST(c.hue, "hue");
    QTEST(c.value, "value_");
    QCOMPARE(c.saturation, 255);
}

void TestGameState::labels()
{
    GameState g;
    // The EMG sum is 3277 (M2 is 0). Gamma is G2 + G1 = 9831.
    GameInput in = input(3277, false);
    in.bands[M2] = 0;
    in.bands[G2] = 3277;
    in.bands[G1] = 6554;
    in.bands[Beta] = 3277;
    in.bands[Alpha] = 1000;
    g.setData(in, true);
    // Before any band update the label shows no value.
    QCOMPARE(g.emgText(), QStringLiteral("EMG"));  // no band update yet
    in.newBands = true;
    g.setData(in, true);
    // Beta 3277 shows 10 while the EMG sum of 3277 shows 5, so the bands are scaled differently.
    QCOMPARE(g.emgText(), QStringLiteral("EMG: 5"));
    QCOMPARE(g.gammaText(), QStringLiteral("Gamma: 15"));
    QCOMPARE(g.betaText(), QStringLiteral("Beta: 10"));
    QCOMPARE(g.alphaText(), QStringLiteral("Alpha: 3.05157"));
}

// No application object is made, and GameState needs none for these checks.
QTEST_APPLESS_MAIN(TestGameState)
#include "tst_gamestate.moc"
