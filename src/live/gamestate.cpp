/*
 * Runs the training game's rules without any widgets. Each packet's GameInput enters setData,
 * which smooths the accelerometer and calls step. step moves through three phases: waiting for the
 * EMG to relax, offering the start, and play. During play the ball follows head tilt measured from
 * a baseline taken at start. A clench over a hole hides that hole, and clearing every hole moves
 * to the next of four layouts until the end box is requested. The window reads the outcome through
 * the accessors after each call.
 */
#include "live/gamestate.h"

#include <algorithm>

namespace GameText {
const char kRelaxStart[] = "Relax, wait for     <       to Start";
const char kHeadSteady[] = "Head Staight and Steady";
const char kRelaxWait[] = "Relax, wait for %1 < %2 to Start";
const char kClenchHint[] = "Clench JAW harder or HIT button!";
const char kRf[] = "RF%1";
const char kEmg[] = "EMG: %1";
const char kGamma[] = "Gamma: %1";
const char kBeta[] = "Beta: %1";
const char kAlpha[] = "Alpha: %1";
const char kBoxTitle[] = "Game";
const char kBoxText[] = "Congratulations!";
}

namespace {

// Same order as the indices of GameInput::bands.
enum Band { M2, M1, G2, G1, UP, Beta, Sigma, Alpha, Theta, Delta };

constexpr int W = GameState::kFieldWidth;
constexpr int H = GameState::kFieldHeight;
constexpr int VX = GameState::kFieldX;
constexpr int VY = GameState::kFieldY;
constexpr int D = GameState::kHoleDiameter;

struct HoleLayout {
    bool shown;
    int x;
    int y;
};

// Level 0 near the corners, 1 near the middle of each edge, 2 left and right of the
// centre, 3 at the centre: eleven holes.
constexpr HoleLayout kHoleLayouts[GameState::kLevels][GameState::kHoles] = {
    {{true, VX + 55, VY + 55}, {true, W - 110, VY + 55}, {true, VX + 55, H - 110}, {true, W - 110, H - 110}},
    {{true, W / 2 - D / 2, VY + 55}, {true, W - 113, H / 2 - 19}, {true, W / 2 - 32, H - 105}, {true, 55, H / 2 - 19}},
    {{false, 0, 0}, {true, W - 195, H / 2 - 19}, {false, 0, 0}, {true, 135, H / 2 - 19}},
    {{false, 0, 0}, {true, W / 2 - D / 2, H / 2 - 12}, {false, 0, 0}, {false, 0, 0}},
};

bool isRestingSum(int s)
{
    return s == -1 || s == 0 || s == 1;
}

}

// The zones are nested rectangles inside the scene (596 x 476). For example, Gamma is inset 50 px:
// (50, 70, 496, 376); Beta is (130, 150, 336, 216); Alpha is (200, 220, 196, 76).
QRect GameState::zoneRect(Zone zone)
{
    const int sw = kSceneWidth;
    const int sh = kSceneHeight;
    switch (zone) {
    case EmgZone:
        return QRect(VX, VY, sw, sh);
    case GammaZone:
        return QRect(VX + 50, VY + 50, sw - 100, sh - 100);
    case BetaZone:
        return QRect(VX + 130, VY + 130, sw - 260, sh - 260);
    case AlphaZone:
    case ZoneCount:
        break;
    }
    return QRect(VX + 200, VY + 200, sw - 400, sh - 400);
}

GameState::GameState()
    : m_statusText(QString::fromLatin1(GameText::kRelaxStart)), m_emgText(QStringLiteral("EMG")),
      m_gammaText(QStringLiteral("Gamma")), m_betaText(QStringLiteral("Beta")), m_alphaText(QStringLiteral("Alpha"))
{
    // Level 0 coordinates are set, but every hole stays hidden until start().
    placeHoles(0);
    m_holeVisible.fill(false);
    m_xMin = float(VX);
    // The bounds keep the whole ball inside the field: x runs 0..556 and y runs 20..461.
    m_xMax = float(VX + kSceneWidth - kBallSize);
    m_yMin = float(VY);
    m_yMax = float(VY + H - kBallSize);
    // The ball starts centred at (278, 240).
    m_ballX = float(kSceneWidth / 2 + VX - kBallSize / 2);
    m_ballY = float(VY + H / 2 - kBallSize / 2);
}

QRect GameState::ballRect() const
{
    return QRect(int(m_ballX), int(m_ballY), kBallSize, kBallSize);
}

int GameState::emgSum() const
{
    return int(band(M2)) + int(band(M1));
}

int GameState::rise() const
{
    // Each half is truncated before subtracting. Example: now M2+M1 = 9000 gives 4500, the
    // previous pair sums to 2000 giving 1000, so the rise is 3500, which is above kClenchRise.
    return emgSum() / 2 - (int(m_previousM2) + int(m_previousM1)) / 2;
}

bool GameState::takeBoxRequest()
{
    // Reading consumes the request; after markClosed it returns false but still clears it.
    const bool requested = m_boxRequested && !m_closed;
    m_boxRequested = false;
    return requested;
}

void GameState::setData(const GameInput &in, bool windowVisible)
{
    if (m_closed)
        return;
    m_rfText = QString::fromLatin1(GameText::kRf).arg(uint(in.rfValue));
    m_in = in;
    // Exponential smoothing: X and Y take a quarter of the new value, Z half. For example,
    // filtered 0 and input 8 gives 2 for X.
    m_filteredX = 0.25f * in.accX + 0.75f * m_filteredX;
    m_filteredY = 0.25f * in.accY + 0.75f * m_filteredY;
    m_filteredZ = 0.5f * in.accZ + 0.5f * m_filteredZ;
    // step runs before the previous M2 and M1 are replaced, so rise() compares against the last
    // band-renewing packet.
    step(windowVisible);
    if (m_in.newBands) {
        updateLabels();
        m_previousM2 = band(M2);
        m_previousM1 = band(M1);
        m_in.newBands = false;
    }
}

void GameState::step(bool windowVisible)
{
    if (!m_ready) {
        waitForRelax();
        return;
    }
    checkStartByClench();
    if (m_startVisible)
        return;
    moveBall();
    // The ball moves on every packet; the hole check, clench and level progress happen only on
    // packets that renewed the bands.
    if (!m_in.newBands)
        return;
    m_target = holeAt(int(m_ballX), int(m_ballY));
    if (rise() > kClenchRise || emgSum() > kClenchLevel)
        hit();
    // With the window hidden, m_level still advances but no layout is placed, so every hole stays
    // hidden.
    if (checkLevelDone() && windowVisible)
        placeHoles(m_level);
    updateZoneColours();
}

void GameState::waitForRelax()
{
    const int s = emgSum();
    if (isRestingSum(s)) {
        // A sum this close to 0 is no measurement: the sensor is not on the skin.
        m_statusText = QString::fromLatin1(GameText::kHeadSteady);
        return;
    }
    // Example: s = 4000 gives about 6.1 dB, below 8, so the start is offered.
    const double db = s / kEmgSumPerDb;
    m_statusText = QString::fromLatin1(GameText::kRelaxWait).arg(db).arg(kRelaxedDb);
    if (db < kRelaxedDb) {
        m_ready = true;
        m_startVisible = true;
        m_statusVisible = false;
    }
}

void GameState::checkStartByClench()
{
    // Until a band packet has set a previous M1, there is no rise to judge.
    if (!m_startVisible || m_previousM1 == 0)
        return;
    const int r = rise();
    // A rise of exactly kClenchRise changes nothing.
    if (r > kClenchRise) {
        start();
    } else if (r < kClenchRise) {
        m_statusVisible = true;
        m_statusText = QString::fromLatin1(GameText::kClenchHint);
    }
}

void GameState::start()
{
    if (m_started || m_closed)
        return;
    // The baseline is the filtered tilt at this moment, so the ball starts from the field's
    // centre.
    m_baseX = m_filteredX;
    m_baseY = m_filteredY;
    m_baseZ = m_filteredZ;
    m_startVisible = false;
    m_statusVisible = false;
    m_started = true;
    m_holeVisible.fill(true);
}

void GameState::moveBall()
{
    // Horizontal motion uses the X+Y sum, and vertical motion is the Z change with its sign
    // reversed. At 8 px per count, a sum 5 above the baseline puts the ball 40 px right of centre.
    const float x = (m_xMin + m_xMax) / 2 + ((m_filteredX + m_filteredY) - (m_baseX + m_baseY)) * kBallPixelsPerCount;
    const float y = (m_yMin + m_yMax) / 2 + (m_baseZ - m_filteredZ) * kBallPixelsPerCount;
    m_ballX = std::clamp(x, m_xMin, m_xMax);
    m_ballY = std::clamp(y, m_yMin, m_yMax);
}

int GameState::holeAt(int ballX, int ballY) const
{
    for (int h = 0; h < kHoles; ++h) {
        const int hx = m_holeX[size_t(h)];
        const int hy = m_holeY[size_t(h)];
        // The ball's 40 px box must lie inside a 59 px square at the hole's top-left corner.
        if (ballX >= hx && ballY >= hy && ballX + kBallSize <= hx + D + 4 && ballY + kBallSize <= hy + D + 4)
            return h;
    }
    return -1;
}

void GameState::hit()
{
    if (m_target >= 0 && m_holeVisible[size_t(m_target)]) {
        m_holeVisible[size_t(m_target)] = false;
        // Clearing the target means a second clench needs a fresh holeAt match.
        m_target = -1;
    }
}

bool GameState::checkLevelDone()
{
    if (std::any_of(m_holeVisible.cbegin(), m_holeVisible.cend(), [](bool v) { return v; }))
        return false;
    // Levels 0 to 2 advance; the last level, or -1 after the box closed, falls through.
    if (m_level >= 0 && m_level < kLevels - 1) {
        ++m_level;
        return true;
    }
    // The end box is requested once per game.
    if (m_finished)
        return false;
    // Level 3 cleared: the box is asked for once; the game ends when it is closed.
    m_finished = true;
    m_boxRequested = true;
    return false;
}

void GameState::placeHoles(int level)
{
    for (int h = 0; h < kHoles; ++h) {
        // An out-of-range level, such as -1, hides all holes.
        if (level < 0 || level >= kLevels) {
            m_holeVisible[size_t(h)] = false;
            continue;
        }
        const HoleLayout &l = kHoleLayouts[level][h];
        m_holeVisible[size_t(h)] = l.shown;
        // Unshown entries keep their old coordinates, which holeAt can still match.
        if (l.shown) {
            m_holeX[size_t(h)] = l.x;
            m_holeY[size_t(h)] = l.y;
        }
    }
}

double GameState::zoneLevel(Zone zone) const
{
    switch (zone) {
    case EmgZone:
        // Example: M1+M2 = 4800 gives (4800 - 800) / 40 = 100.
        return (double(band(M1)) + double(band(M2)) - 800.0) / 40.0;
    case GammaZone:
        return (double(band(G2)) + double(band(G1)) - 800.0) / 40.0;
    case BetaZone:
        return (double(band(Beta)) - 1500.0) / 20.0;
    case AlphaZone:
    case ZoneCount:
        break;
    }
    return double(band(Alpha)) / 20.0;
}

void GameState::updateZoneColours()
{
    for (int z = 0; z < ZoneCount; ++z)
        m_zoneColour[size_t(z)] = levelColour(zoneLevel(Zone(z)), kZoneColourBound);
    m_zonesColoured = true;
}

void GameState::updateLabels()
{
    // EMG and Gamma divide a two-level sum by 655.4; Beta and Alpha divide a single level by
    // 327.7, which is half of that.
    m_emgText = QString::fromLatin1(GameText::kEmg).arg(emgSum() / kEmgSumPerDb);
    m_gammaText = QString::fromLatin1(GameText::kGamma).arg((int(band(G2)) + int(band(G1))) / kEmgSumPerDb);
    m_betaText = QString::fromLatin1(GameText::kBeta).arg(band(Beta) / kLevelPerDb);
    m_alphaText = QString::fromLatin1(GameText::kAlpha).arg(band(Alpha) / kLevelPerDb);
}
