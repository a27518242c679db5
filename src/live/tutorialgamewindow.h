#pragma once

#include "live/gamestate.h"

#include <QMainWindow>
#include <QPointer>
#include <QVector>

#include <array>

namespace Ui {
class tutorialgame;
}
class QAbstractGraphicsShapeItem;
class QGraphicsEllipseItem;
class QGraphicsScene;
class QMessageBox;
class twoDaccelviewer;

// The training game of one sensor. It has no input of its own: the biofeedback window
// that made it, running in game mode, feeds it every packet. Closing the game closes
// that window, which ends its part in the live run.
class tutorialgame : public QMainWindow {
    Q_OBJECT
public:
    // parent: the biofeedback window; it is closed when the game is closed.
    explicit tutorialgame(QWidget *parent);
    ~tutorialgame() override;

    // Title: the PDN alone; the game's own posture viewer, shown.
    void setDevice(int pdn);
    // One packet's values (see GameInput).
    void setData(uchar rfValue, short rr, short rPeak, short m2, short m1, short g2, short g1, short up, short beta,
                 short sigma, short alpha, short theta, short delta, float accX, float accY, float accZ,
                 bool newBands);
    // One packet's accelerometer for the game's posture viewer.
    void passAccel(const QVector<short> *x, const QVector<short> *y, const QVector<short> *z);

    // Ends the game without closing its biofeedback window: it is hidden, takes no more
    // data and shows no box. A closed game is retired too.
    void retire();
    bool isRetired() const { return m_state.closed(); }

    const GameState &state() const { return m_state; }
    twoDaccelviewer *postureViewer() const { return m_postureViewer; }
    // The end-of-game box while it is open.
    QMessageBox *endBox() const;

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void on_pushButton_Start_clicked();
    void on_HIT_clicked();
    void on_pushButton_2D_accel_clicked();

private:
    void showState();
    void showEndBox();

    twoDaccelviewer *m_postureViewer = nullptr;
    QWidget *m_parentWindow;
    GameState m_state;
    QGraphicsScene *m_scene = nullptr;
    std::array<QAbstractGraphicsShapeItem *, GameState::ZoneCount> m_zones{};
    std::array<QGraphicsEllipseItem *, GameState::kHoles> m_holes{};
    QPointer<QMessageBox> m_box;
    Ui::tutorialgame *ui;
};
