#pragma once

#include <QString>
#include <QtGlobal>

// Raw recordings of several sensors as they arrive, for benchmarks and output checks.

// `sensors` sensors (PDN 1 ..) interleaved packet by packet, `packetsPerSensor` packets each,
// every one a synthetic ECG from a place of its own; every hundredth packet of each sensor
// is lost, at a place of its own. Starts about a year after the device epoch. True when
// the file was written.
bool writeInterleavedEcgRecording(const QString &path, int sensors, int packetsPerSensor);
