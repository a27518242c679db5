#pragma once

#include <functional>
#include <thread>

// Every thread of the program is started here. The system may refuse a thread (a process
// limit, no memory for its stack): then the caller gets to know, and does the work itself
// instead of waiting for a thread that never runs.

// What a thread's work makes: Qt objects need Qt's record of the thread, which Qt makes
// with the first of them and cannot make without ending the process; a thread that makes
// them gets it as it starts, where its memory can be refused, and a refusal is a start
// refused. (Qt itself ends the process when some of the record's allocations are refused,
// so what the heap refuses there comes from a small reserve; a start that finds the
// reserve all held by other threads' records is refused.) A thread without them is spared
// it (and the memory it takes).
enum class ThreadWork { Plain, QtObjects };

// Starts `work` on `thread` (which must not hold a thread). False when no thread could be
// had: `thread` stays empty and `work` has not run and never will.
bool startThread(std::thread &thread, std::function<void()> work, ThreadWork kind = ThreadWork::Plain);

// A thread that is joined when it goes, on every path out of its scope.
class JoiningThread {
public:
    JoiningThread() = default;
    ~JoiningThread() { join(); }
    JoiningThread(const JoiningThread &) = delete;
    JoiningThread &operator=(const JoiningThread &) = delete;

    bool start(std::function<void()> work) { return startThread(m_thread, std::move(work)); }
    bool started() const { return m_thread.joinable(); }
    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::thread m_thread;
};

// For tests: makes thread starts fail as if the system gave no thread. The starts are
// counted from the call on, the next one being 1: those from `first` on fail, `count` of
// them (-1: all). failNone() lets every start through again.
namespace ThreadStarts {
void failFrom(int first, int count = -1);
void failNone();
// Starts asked for (failed ones included) since the last failFrom or failNone.
int tried();
// Makes the heap refuse the allocations of Qt's record of a thread, as a full memory
// would, from the `first` of each record on (0: none is refused). Not in an
// AddressSanitizer build, which keeps the sanitizer's own operator new.
void refuseRecordMemoryFrom(int first);
}
