#pragma once

#include <pthread.h>

#include <cstddef>

// While one lives, the system gives the process no new thread, as under a process limit:
// every thread started with the default attributes asks for a stack larger than any
// address space, so its creation fails (std::thread throws std::system_error, QThread
// reports a thread creation error). The limit itself binds no root user, this does.
class SystemRefusesThreads {
public:
    SystemRefusesThreads()
    {
        m_saved = pthread_getattr_default_np(&m_before) == 0;
        pthread_attr_t huge;
        pthread_attr_init(&huge);
        pthread_attr_setstacksize(&huge, std::size_t(1) << 47);
        pthread_setattr_default_np(&huge);
        pthread_attr_destroy(&huge);
    }
    ~SystemRefusesThreads()
    {
        if (m_saved) {
            pthread_setattr_default_np(&m_before);
            pthread_attr_destroy(&m_before);
        }
    }
    SystemRefusesThreads(const SystemRefusesThreads &) = delete;
    SystemRefusesThreads &operator=(const SystemRefusesThreads &) = delete;

private:
    pthread_attr_t m_before;
    bool m_saved = false;
};
