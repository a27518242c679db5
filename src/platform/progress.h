#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// Progress of long work. Core code reports through this interface; the window library
// installs a factory whose progress is a modal progress dialog that lets the GUI
// process events (at most every 50 ms). Without a factory, and on any thread but the
// GUI thread, progress is not shown.
class Progress {
public:
    struct Spec {
        QString title;        // window title
        QString label;        // text above the bar
        QString cancelText;   // empty: no cancel button
        int minimum = 0;
        int maximum = 100;
        // Work done sooner shows no window and lets no events run; 0: shown at once.
        int minimumDurationMs = 0;
        QObject *parent = nullptr;
    };

    virtual ~Progress() = default;
    virtual void setRange(int minimum, int maximum) = 0;
    virtual void setValue(int value) = 0;
    virtual int value() const = 0;
    virtual void setLabelText(const QString &text) = 0;
    virtual bool wasCanceled() const = 0;
    // Lets pending events run (rate-limited by the adapter); a no-op without a window.
    virtual void processEvents() = 0;

    using Factory = std::function<std::unique_ptr<Progress>(const Spec &)>;
    static std::unique_ptr<Progress> create(const Spec &spec);
    // An empty factory restores the silent default.
    static void setFactory(Factory factory);

    // While one lives, progress created on its thread is not shown either: work done here
    // in place of a worker thread that could not be had reports as the worker would.
    class WorkerScope {
    public:
        WorkerScope();
        ~WorkerScope();
        WorkerScope(const WorkerScope &) = delete;
        WorkerScope &operator=(const WorkerScope &) = delete;

    private:
        bool m_before;
    };
};

// A progress that shows nothing and is never cancelled; it remembers what it was told.
class SilentProgress : public Progress {
public:
    explicit SilentProgress(const Spec &spec = Spec()) : m_spec(spec), m_value(spec.minimum) {}
    void setRange(int minimum, int maximum) override { m_spec.minimum = minimum; m_spec.maximum = maximum; }
    void setValue(int value) override { m_value = value; }
    int value() const override { return m_value; }
    void setLabelText(const QString &text) override { m_spec.label = text; }
    bool wasCanceled() const override { return false; }
    void processEvents() override {}
    const Spec &spec() const { return m_spec; }

private:
    Spec m_spec;
    int m_value;
};

// One line of a report to the user (the converter's or the configuration window's log).
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void appendLine(const QString &line) = 0;
};
