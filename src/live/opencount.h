#pragma once

// A display window's place in its chooser's count of open windows: counted once when
// it opens, given back once when a counted window closes. The count may be absent.
class OpenCount {
public:
    explicit OpenCount(int *count) : m_count(count) {}

    // +1 unless the window is counted already.
    void open()
    {
        if (m_counted)
            return;
        if (m_count)
            ++*m_count;
        m_counted = true;
    }
    // -1 if the window is counted: a window never counted, or closed twice, leaves the
    // count alone.
    void close()
    {
        if (!m_counted)
            return;
        if (m_count)
            --*m_count;
        m_counted = false;
    }
    bool counted() const { return m_counted; }

private:
    int *m_count;
    bool m_counted = false;
};
