#pragma once

#include "live/levelcolour.h"

#include <QPoint>
#include <QRect>
#include <QString>
#include <QtGlobal>

#include <array>

namespace GameText {
extern const char kRelaxStart[];   // the status label as the form starts
extern const char kHeadSteady[];   // "Head Staight and Steady"
extern const char kRelaxWait[];    // "Relax, wait for %1 < %2 to Start"
extern const char kClenchHint[];   // "Clench JAW harder or HIT button!"
extern const char kRf[];           // "RF%1"
extern const char kEmg[];          // "EMG: %1"
extern const char kGamma[];        // "Gamma: %1"
extern const char kBeta[];         // "Beta: %1"
extern const char kAlpha[];        // "Alpha: %1"
extern const char kBoxTitle[];     // "Game"
extern const char kBoxText[];      // "Congratulations!"
}

// The values the biofeedback window hands to the game with every packet: the radio
// value, RR and R-peak, the ten band levels in band order, the accelerometer (X and Y
// bytes as signed values, the mean of the four Z bytes) and whether this packet renewed
// the bands.
struct GameInput {
    quint8 rfValue = 0;
    qint16 rr = 0;
    qint16 rPeak = 0;
    std::array<qint16, 10> bands{};  // M2, M1, G2, G1, UP, Beta, Sigma, Alpha, Theta, Delta
    float accX = 0.0f;
    float accY = 0.0f;
    float accZ = 0.0f;
    bool newBands = false;
};

// The training game without its window: the user relaxes until the EMG level is low,
// starts with a jaw clench (or the Start button), steers the ball by tilting the head
// and clears the holes of four levels by clenching with the ball over one. The window
// shows what this state says after each call.
class GameState {
public:
    // The play field, in the coordinates of the window's central widget.
    static constexpr int kFieldX = 0;
    static constexpr int kFieldY = 20;
    static constexpr int kFieldWidth = 601;
    static constexpr int kFieldHeight = 481;
    static constexpr int kSceneWidth = kFieldWidth - 5;
    static constexpr int kSceneHeight = kFieldHeight - 5;
    static constexpr int kHoles = 4;
    static constexpr int kHoleDiameter = 55;
    static constexpr int kBallSize = 40;
    static constexpr int kLevels = 4;
    static constexpr int kZoneColourBound = 254;
    // The rules' thresholds.
    static constexpr double kRelaxedDb = 8.0;      // EMG mean below this: ready
    static constexpr double kEmgSumPerDb = 655.4;  // two levels summed, per dB of their mean
    static constexpr double kLevelPerDb = 327.7;
    static constexpr int kClenchRise = 3000;       // EMG rise above this: a clench
    static constexpr int kClenchLevel = 14001;     // EMG sum above this: a clench
    static constexpr float kBallPixelsPerCount = 8.0f;

    enum Zone { EmgZone, GammaZone, BetaZone, AlphaZone, ZoneCount };
    static QRect zoneRect(Zone zone);
    static QRect sceneRect() { return QRect(kFieldX, kFieldY, kSceneWidth, kSceneHeight); }

    GameState();

    // One packet. windowVisible: a hidden game does not place the holes of a new level.
    void setData(const GameInput &in, bool windowVisible);
    // The Start button, or a clench while it is offered.
    void start();
    // The HIT button, or a clench: the hole under the ball disappears.
    void hit();
    // The end-of-game box was closed: the game ends.
    void boxClosed() { m_level = -1; }
    // The window was closed: from now on nothing changes and no box is asked for.
    void markClosed() { m_closed = true; }
    bool closed() const { return m_closed; }

    // True once when the end-of-game box is to be shown.
    bool takeBoxRequest();

    // The hole (0..3) that the ball at this position lies in, or -1; hidden holes count.
    int holeAt(int ballX, int ballY) const;
    void placeHoles(int level);

    // What the window shows.
    bool ready() const { return m_ready; }
    bool started() const { return m_started; }
    int level() const { return m_level; }
    bool finished() const { return m_finished; }
    const QString &rfText() const { return m_rfText; }
    const QString &statusText() const { return m_statusText; }
    bool statusVisible() const { return m_statusVisible; }
    bool startButtonVisible() const { return m_startVisible; }
    bool playing() const { return m_started; }  // zones, holes, HIT and ball shown
    QRect ballRect() const;
    float ballX() const { return m_ballX; }
    float ballY() const { return m_ballY; }
    QPoint holePosition(int hole) const { return {m_holeX[size_t(hole)], m_holeY[size_t(hole)]}; }
    bool holeVisible(int hole) const { return m_holeVisible[size_t(hole)]; }
    int targetHole() const { return m_target; }
    bool zonesColoured() const { return m_zonesColoured; }
    HsvColour zoneColour(Zone zone) const { return m_zoneColour[size_t(zone)]; }
    double zoneLevel(Zone zone) const;
    const QString &emgText() const { return m_emgText; }
    const QString &gammaText() const { return m_gammaText; }
    const QString &betaText() const { return m_betaText; }
    const QString &alphaText() const { return m_alphaText; }

private:
    qint16 band(int b) const { return m_in.bands[size_t(b)]; }
    int emgSum() const;
    int rise() const;
    void step(bool windowVisible);
    void waitForRelax();
    void checkStartByClench();
    void moveBall();
    bool checkLevelDone();
    void updateZoneColours();
    void updateLabels();

    GameInput m_in;
    qint16 m_previousM2 = 0;
    qint16 m_previousM1 = 0;
    float m_baseX = 0.0f, m_baseY = 0.0f, m_baseZ = 0.0f;
    float m_filteredX = 0.0f, m_filteredY = 0.0f, m_filteredZ = 0.0f;
    float m_ballX = 0.0f, m_ballY = 0.0f;
    float m_xMin = 0.0f, m_xMax = 0.0f, m_yMin = 0.0f, m_yMax = 0.0f;
    bool m_ready = false;
    bool m_started = false;
    std::array<int, kHoles> m_holeX{};
    std::array<int, kHoles> m_holeY{};
    std::array<bool, kHoles> m_holeVisible{};
    int m_target = -1;
    int m_level = 0;
    bool m_finished = false;
    bool m_boxRequested = false;
    bool m_closed = false;
    bool m_zonesColoured = false;
    std::array<HsvColour, ZoneCount> m_zoneColour{};

    QString m_rfText;
    QString m_statusText;
    bool m_statusVisible = true;
    bool m_startVisible = false;
    QString m_emgText, m_gammaText, m_betaText, m_alphaText;
};
