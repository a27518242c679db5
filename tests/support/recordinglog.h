#pragma once

#include "platform/progress.h"

#include <QStringList>

// A log that keeps its lines, for comparing them literally.
class RecordingLog : public LogSink {
public:
    void appendLine(const QString &line) override { lines.append(line); }
    QStringList lines;
};
