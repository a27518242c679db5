#include "platform/progress.h"

#include <QCoreApplication>
#include <QThread>

namespace {
Progress::Factory &factory()
{
    static Progress::Factory f;
    return f;
}
}

std::unique_ptr<Progress> Progress::create(const Spec &spec)
{
    // A window belongs to the GUI thread: work on a worker thread reports to no one.
    const QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread())
        return std::make_unique<SilentProgress>(spec);
    if (factory())
        return factory()(spec);
    return std::make_unique<SilentProgress>(spec);
}

void Progress::setFactory(Factory f)
{
    factory() = std::move(f);
}
