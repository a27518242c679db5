#include "platform/progress.h"

#include <QCoreApplication>
#include <QThread>

namespace {
Progress::Factory &factory()
{
    static Progress::Factory f;
    return f;
}

thread_local bool t_asWorker = false;
}

std::unique_ptr<Progress> Progress::create(const Spec &spec)
{
    // A window belongs to the GUI thread: work on a worker thread reports to no one.
    const QCoreApplication *app = QCoreApplication::instance();
    if (t_asWorker || (app && QThread::currentThread() != app->thread()))
        return std::make_unique<SilentProgress>(spec);
    if (factory())
        return factory()(spec);
    return std::make_unique<SilentProgress>(spec);
}

void Progress::setFactory(Factory f)
{
    factory() = std::move(f);
}

Progress::WorkerScope::WorkerScope() : m_before(t_asWorker)
{
    t_asWorker = true;
}

Progress::WorkerScope::~WorkerScope()
{
    t_asWorker = m_before;
}
