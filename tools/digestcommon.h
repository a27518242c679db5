#pragma once

// What the sets of the output digest share: the printing with placeholders for what
// differs from run to run, the listing of output files, progress, and a prompt handler
// that answers from a script and notes every question.

#include "platform/prompt.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdio>

class RecordingProgressFactory;

namespace Digest {

// Prints one line. Every text registered with placeholder() is replaced first, the
// longest first (a temporary directory's path by "<work>", a terminal's name by "<pts>").
void out(QString line);
void placeholder(const QString &text, const QString &name);
void dropPlaceholder(const QString &text);
// Where out() prints (stdout unless a set sends standard output elsewhere meanwhile).
void setStream(std::FILE *stream);
std::FILE *stream();

QString sha256Hex(const QString &path);
// "  file <name> <size> <sha256>" for every file of the directory, by name.
void listOutputs(const QString &dir);
// The same for every file below `root`, hidden ones too, with paths relative to it:
// a file written to the wrong place, or a temporary left behind, shows.
void listTree(const QString &root, const QString &indent = QStringLiteral("  "));
// Prints a text file's lines, each after "    | " (for the summaries people read).
void printText(const QString &path);

// "  progress ..." for every progress the factory made.
void printProgress(const RecordingProgressFactory &progress);

// Answers messages and file requests from its script (when a script runs out, a message
// gets its default button, else the first of OK, Yes, No, Cancel it has; a file request
// gets nothing) and notes each in `events`, in order. Installs itself for its lifetime.
class ScriptPrompt : public Prompt::Handler {
public:
    explicit ScriptPrompt(QStringList *events);
    ~ScriptPrompt() override;

    void answer(int button) { m_buttons.append(button); }
    void answerFile(const QString &path) { m_paths.append(path); }

    int message(const Prompt::MessageRequest &request) override;
    QString chooseFile(const Prompt::FileRequest &request) override;

private:
    QStringList *m_events;
    QList<int> m_buttons;
    QStringList m_paths;
    Prompt::Handler *m_previous;
};

QString buttonName(int button);

}
