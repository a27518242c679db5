#include "platform/progress.h"

namespace {
Progress::Factory &factory()
{
    static Progress::Factory f;
    return f;
}
}

std::unique_ptr<Progress> Progress::create(const Spec &spec)
{
    if (factory())
        return factory()(spec);
    return std::make_unique<SilentProgress>(spec);
}

void Progress::setFactory(Factory f)
{
    factory() = std::move(f);
}
