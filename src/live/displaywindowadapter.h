#pragma once

#include "live/livechooser.h"

#include <QPointer>

// A display window as the chooser machine uses it. The window keeps the chooser's count
// itself, tells its bound PDN by pdn() and its shown flag by isShown(), and clears the
// flag when it is closed. The adapter owns the window and lets the event loop delete it,
// since the chooser replaces its windows from inside event handlers.
template <class W>
class DisplayWindowAdapter : public ChooserDisplay {
public:
    explicit DisplayWindowAdapter(W *window) : m_window(window) {}
    ~DisplayWindowAdapter() override
    {
        if (m_window)
            m_window->deleteLater();
    }
    DisplayWindowAdapter(const DisplayWindowAdapter &) = delete;
    DisplayWindowAdapter &operator=(const DisplayWindowAdapter &) = delete;

    int pdn() const override { return m_window ? m_window->pdn() : -1; }
    bool isShown() const override { return m_window && m_window->isShown(); }
    void clearShown() override {}  // the window's close has cleared it
    bool isVisible() const override { return m_window && m_window->isVisible(); }
    void attachDevice(int pdn) override
    {
        if (m_window)
            m_window->attachDevice(pdn);
    }
    void show() override
    {
        if (m_window)
            m_window->show();
    }
    void close() override
    {
        if (m_window)
            m_window->close();
    }
    int receivePacket(UcPacket *packet) override { return m_window ? m_window->receivePacket(packet) : 0; }
    QObject *windowOnScreen() const override { return m_window && m_window->isVisible() ? m_window.data() : nullptr; }

    W *window() const { return m_window; }

private:
    QPointer<W> m_window;
};
