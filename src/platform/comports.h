#pragma once

#include <QString>
#include <QStringList>

// COMn is the n-th path (1-based) of an ordered list: the paths of the environment
// variable TAMRELO_COM_PORTS (colon-separated) when it is set, otherwise the USB
// serial devices, /dev/ttyUSB* then /dev/ttyACM*, each in numeric order.
constexpr int kMaxComPorts = 50;

QStringList comPortPaths();
QString comPortPath(int n);  // empty when there is no COMn
