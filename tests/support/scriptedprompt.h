/*
 * Two test fixtures that take over the prompt and progress seams while they live: each constructor
 * installs itself, or a lambda bound to itself, and each destructor sets the seam back to null, so
 * the fixture must outlive the code it serves. ScriptedPrompt records every request and answers
 * from two queues. RecordingProgressFactory keeps one Record per progress it made, and a Recorder
 * writes into that record by its index.
 */
#pragma once

#include "platform/prompt.h"
#include "platform/progress.h"

#include <QList>
#include <QString>
#include <QStringList>

// Scripted answers for the prompt seam. Installs itself for its lifetime; every
// question is recorded; answers are taken in order (when the script runs out, a
// message gets its default answer and a file request gets nothing).
class ScriptedPrompt : public Prompt::Handler {
public:
    ScriptedPrompt() { Prompt::setHandler(this); }
    ~ScriptedPrompt() override { Prompt::setHandler(nullptr); }

    void answerMessage(int button) { m_buttons.append(button); }
    void answerFile(const QString &path) { m_paths.append(path); }

    int message(const Prompt::MessageRequest &request) override
    {
        messages.append(request);
        // A scripted button is returned even when the request names a default of its own.
        if (!m_buttons.isEmpty())
            return m_buttons.takeFirst();
        if (request.defaultButton != Prompt::NoButton)
            return request.defaultButton;
        // With no script and no default, the first offered of Ok, Yes, No and Cancel is chosen, in
        // that order: a Yes|No request gets Yes.
        for (int b : {Prompt::Ok, Prompt::Yes, Prompt::No, Prompt::Cancel})
            if (request.buttons & b)
                return b;
        return Prompt::NoButton;
    }

    QString chooseFile(const Prompt::FileRequest &request) override
    {
        files.append(request);
        // An empty script gives an empty path.
        return m_paths.isEmpty() ? QString() : m_paths.takeFirst();
    }

    // The texts of all messages, in the order they were asked.
    QStringList texts() const
    {
        QStringList t;
        for (const auto &m : messages)
            t.append(m.text);
        return t;
    }

    QList<Prompt::MessageRequest> messages;
    QList<Prompt::FileRequest> files;

private:
    QList<int> m_buttons;
    QStringList m_paths;
};

// Records every progress made through the factory seam.
class RecordingProgressFactory {
public:
    struct Record {
        Progress::Spec spec;
        QList<int> values;
        QStringList labels;
    };
    RecordingProgressFactory()
    {
        Progress::setFactory([this](const Progress::Spec &spec) {
            // The record is appended first, so records.size() - 1 is its index for the new
            // Recorder.
            records.append(Record{spec, {}, {}});
            return std::unique_ptr<Progress>(new Recorder(this, records.size() - 1, spec));
        });
    }
    ~RecordingProgressFactory() { Progress::setFactory(nullptr); }
    void cancelAfter(int values) { m_cancelAfter = values; }

    QList<Record> records;

private:
    class Recorder : public SilentProgress {
    public:
        Recorder(RecordingProgressFactory *owner, int index, const Spec &spec)
            : SilentProgress(spec), m_owner(owner), m_index(index) {}
        void setValue(int v) override
        {
            SilentProgress::setValue(v);
            // The index stays valid because records are only ever appended.
            m_owner->records[m_index].values.append(v);
        }
        void setLabelText(const QString &t) override
        {
            SilentProgress::setLabelText(t);
            m_owner->records[m_index].labels.append(t);
        }
        bool wasCanceled() const override
        {
            // Counts the values set on this progress alone: after cancelAfter(3) it reports
            // canceled from its third setValue on, and after cancelAfter(0) at once.
            return m_owner->m_cancelAfter >= 0 && m_owner->records[m_index].values.size() >= m_owner->m_cancelAfter;
        }

    private:
        RecordingProgressFactory *m_owner;
        int m_index;
    };
    // Negative: never canceled.
    int m_cancelAfter = -1;
};
