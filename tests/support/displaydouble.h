#pragma once

// A display window double for the chooser windows: a real top-level window that keeps
// the chooser's count as display windows do and keeps every packet it is handed.
// Header only: the support library does not link the widgets.

#include "device/ucpacket.h"

#include <QByteArray>
#include <QCloseEvent>
#include <QList>
#include <QMainWindow>
#include <QShowEvent>

class DisplayDouble : public QMainWindow {
public:
    explicit DisplayDouble(int *openWindowCount) : m_count(openWindowCount)
    {
        setObjectName(QStringLiteral("displayDouble"));
        resize(120, 60);
        all().append(this);
    }
    ~DisplayDouble() override { all().removeAll(this); }

    void attachDevice(int newPdn)
    {
        m_pdn = newPdn;
        setWindowTitle(QStringLiteral("[%1]").arg(m_pdn));
    }
    int pdn() const { return m_pdn; }
    bool isShown() const { return m_shown; }
    int receivePacket(const UcPacket *packet)
    {
        offered.append(QByteArray(reinterpret_cast<const char *>(packet->payload), packet->length));
        return paused ? 0 : 1;
    }

    // The doubles alive now, oldest first.
    static QList<DisplayDouble *> &all()
    {
        static QList<DisplayDouble *> list;
        return list;
    }
    static DisplayDouble *boundTo(int pdn)
    {
        for (DisplayDouble *d : all())
            if (d->m_pdn == pdn)
                return d;
        return nullptr;
    }

    bool paused = false;
    QList<QByteArray> offered;

protected:
    void showEvent(QShowEvent *event) override
    {
        if (!m_shown) {
            ++*m_count;
            m_shown = true;
        }
        QMainWindow::showEvent(event);
    }
    void closeEvent(QCloseEvent *event) override
    {
        if (m_shown)
            --*m_count;
        m_shown = false;
        event->accept();
    }

private:
    int *m_count;
    int m_pdn = -1;
    bool m_shown = false;
};
