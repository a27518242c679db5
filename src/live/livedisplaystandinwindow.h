#pragma once

#include "device/ucpacket.h"

#include <QMainWindow>

class QLabel;

// Stands in for the live display window until it is built: it keeps the chooser's count
// of open windows and shows how many packets of its sensor came in.
class LiveDisplayStandIn : public QMainWindow {
    Q_OBJECT
public:
    explicit LiveDisplayStandIn(int *openWindowCount);

    void attachDevice(int pdn);
    int receivePacket(UcPacket *packet);

    int pdn = -1;
    bool shown = false;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    int *m_openWindowCount;
    int m_packets = 0;
    QLabel *m_label;
};
