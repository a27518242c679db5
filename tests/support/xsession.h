#pragma once

// A private X display with a window manager, for what only a window manager shows: which
// window is active, which stands on top, whether a window is mapped and where. Xvfb runs
// on a display of its own (it picks a free one), openbox manages it; both end with the
// session, and with the test process should it die. Where either cannot start, reason()
// says why and the tests skip.
//
// XClient is a connection of the test's own to that display: it reads what the window
// manager publishes, watches a window's mapping, and clicks through the XTEST extension
// as the user's mouse does.

#include <QByteArray>
#include <QElapsedTimer>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef TAMRELO_HAVE_XCB
#include <xcb/xcb.h>
#include <xcb/xtest.h>
#endif

#ifdef TAMRELO_HAVE_XCB

class XClient {
public:
    explicit XClient(const QByteArray &display)
    {
        int screenNumber = 0;
        m_c = xcb_connect(display.constData(), &screenNumber);
        if (xcb_connection_has_error(m_c))
            return;
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_c));
        for (int i = 0; i < screenNumber && it.rem; ++i)
            xcb_screen_next(&it);
        if (it.rem)
            m_root = it.data->root;
    }
    ~XClient()
    {
        if (m_c)
            xcb_disconnect(m_c);
    }
    XClient(const XClient &) = delete;
    XClient &operator=(const XClient &) = delete;

    bool ok() const { return m_c && !xcb_connection_has_error(m_c) && m_root != XCB_NONE; }

    // A window manager that follows the desktop conventions is running.
    bool managed() { return !windows(m_root, "_NET_SUPPORTING_WM_CHECK").isEmpty(); }

    xcb_window_t activeWindow()
    {
        const QVector<xcb_window_t> w = windows(m_root, "_NET_ACTIVE_WINDOW");
        return w.isEmpty() ? XCB_NONE : w.first();
    }

    // The managed windows from the bottom to the top.
    QVector<xcb_window_t> stacking() { return windows(m_root, "_NET_CLIENT_LIST_STACKING"); }

    bool above(xcb_window_t upper, xcb_window_t lower)
    {
        const QVector<xcb_window_t> s = stacking();
        const qsizetype u = s.indexOf(upper), l = s.indexOf(lower);
        return u >= 0 && l >= 0 && u > l;
    }

    bool viewable(xcb_window_t w)
    {
        xcb_get_window_attributes_reply_t *r =
            xcb_get_window_attributes_reply(m_c, xcb_get_window_attributes(m_c, w), nullptr);
        const bool v = r && r->map_state == XCB_MAP_STATE_VIEWABLE;
        free(r);
        return v;
    }

    // Where the window's top left corner is on the screen.
    QPoint rootPosition(xcb_window_t w)
    {
        xcb_translate_coordinates_reply_t *r =
            xcb_translate_coordinates_reply(m_c, xcb_translate_coordinates(m_c, w, m_root, 0, 0), nullptr);
        const QPoint p = r ? QPoint(r->dst_x, r->dst_y) : QPoint(-100000, -100000);
        free(r);
        return p;
    }

    // From now on the window's unmappings and mappings are recorded, for events().
    void watch(xcb_window_t w)
    {
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_c, w, XCB_CW_EVENT_MASK, &mask);
        sync(w);
    }

    // What happened to the watched windows since the last call: "unmap", "map".
    QStringList events()
    {
        sync(m_root);
        QStringList out;
        while (xcb_generic_event_t *e = xcb_poll_for_event(m_c)) {
            switch (e->response_type & 0x7f) {
            case XCB_UNMAP_NOTIFY: out << QStringLiteral("unmap"); break;
            case XCB_MAP_NOTIFY: out << QStringLiteral("map"); break;
            default: break;
            }
            free(e);
        }
        return out;
    }

    // A click of the first mouse button at a point of the screen, as the user makes it.
    void click(QPoint at)
    {
        xcb_test_fake_input(m_c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, int16_t(at.x()), int16_t(at.y()), 0);
        xcb_test_fake_input(m_c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(m_c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        sync(m_root);
    }

    // Asks the window manager to activate the window, as a task bar does when the user
    // picks the window there.
    void activate(xcb_window_t w)
    {
        xcb_client_message_event_t m;
        std::memset(&m, 0, sizeof m);
        m.response_type = XCB_CLIENT_MESSAGE;
        m.format = 32;
        m.window = w;
        m.type = atom("_NET_ACTIVE_WINDOW");
        m.data.data32[0] = 2;  // from a pager: the user's own choice
        m.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(m_c, 0, m_root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&m));
        sync(m_root);
    }

private:
    xcb_atom_t atom(const char *name)
    {
        xcb_intern_atom_reply_t *r =
            xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : XCB_NONE;
        free(r);
        return a;
    }

    QVector<xcb_window_t> windows(xcb_window_t on, const char *property)
    {
        QVector<xcb_window_t> out;
        xcb_get_property_reply_t *r = xcb_get_property_reply(
            m_c, xcb_get_property(m_c, 0, on, atom(property), XCB_ATOM_WINDOW, 0, 4096), nullptr);
        if (r && r->format == 32) {
            const auto *v = static_cast<const xcb_window_t *>(xcb_get_property_value(r));
            for (int i = 0; i < xcb_get_property_value_length(r) / 4; ++i)
                out.append(v[i]);
        }
        free(r);
        return out;
    }

    // A round trip: every request sent before has been carried out.
    void sync(xcb_window_t w)
    {
        free(xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, w), nullptr));
    }

    xcb_connection_t *m_c = nullptr;
    xcb_window_t m_root = XCB_NONE;
};

#endif

class XSession {
public:
    XSession()
    {
#ifndef TAMRELO_HAVE_XCB
        m_reason = QStringLiteral("the tests were built without libxcb");
#else
        start();
        if (!m_ready)
            stop();
#endif
    }
    ~XSession() { stop(); }
    XSession(const XSession &) = delete;
    XSession &operator=(const XSession &) = delete;

    bool ready() const { return m_ready; }
    const QString &reason() const { return m_reason; }
    const QByteArray &display() const { return m_display; }

private:
    static constexpr int kStartMs = 60000;  // generous: the machine may be busy

#ifdef TAMRELO_HAVE_XCB
    void start()
    {
        int pipeFds[2];
        if (pipe(pipeFds) != 0) {
            m_reason = QStringLiteral("no pipe for Xvfb");
            return;
        }
        const QByteArray fd = QByteArray::number(pipeFds[1]);
        const char *xvfb[] = {"Xvfb", "-displayfd", fd.constData(), "-screen", "0", "1280x1024x24",
                              "-nolisten", "tcp", nullptr};
        m_xvfb = spawn(xvfb, pipeFds[1], QByteArray());
        close(pipeFds[1]);
        if (m_xvfb < 0) {
            close(pipeFds[0]);
            m_reason = QStringLiteral("Xvfb could not be run");
            return;
        }
        // Xvfb writes its display number once it takes connections.
        QByteArray number;
        QElapsedTimer clock;
        clock.start();
        while (!number.endsWith('\n') && clock.elapsed() < kStartMs) {
            pollfd p{pipeFds[0], POLLIN, 0};
            if (poll(&p, 1, 200) <= 0)
                continue;
            char c;
            if (read(pipeFds[0], &c, 1) != 1)
                break;
            number += c;
        }
        close(pipeFds[0]);
        if (!number.endsWith('\n')) {
            m_reason = QStringLiteral("Xvfb did not start (is the xvfb package installed?)");
            return;
        }
        m_display = ':' + number.trimmed();

        const char *wm[] = {"openbox", "--sm-disable", nullptr};
        m_wm = spawn(wm, -1, m_display);
        if (m_wm < 0) {
            m_reason = QStringLiteral("openbox could not be run");
            return;
        }
        XClient x(m_display);
        if (!x.ok()) {
            m_reason = QStringLiteral("no connection to Xvfb on %1").arg(QString::fromLatin1(m_display));
            return;
        }
        while (!x.managed() && clock.elapsed() < kStartMs) {
            int status = 0;
            if (waitpid(m_wm, &status, WNOHANG) == m_wm) {
                m_wm = -1;
                m_reason = QStringLiteral("openbox ended at its start (is the openbox package installed?)");
                return;
            }
            usleep(50 * 1000);
        }
        if (!x.managed()) {
            m_reason = QStringLiteral("openbox did not take the display");
            return;
        }
        m_ready = true;
    }

    // Runs a program with its output dropped; it ends when this process does.
    static pid_t spawn(const char *const argv[], int keepFd, const QByteArray &display)
    {
        const pid_t parent = getpid();
        const pid_t pid = fork();
        if (pid != 0)
            return pid;
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(1);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        for (int fd = 3; fd < 1024; ++fd)
            if (fd != keepFd)
                close(fd);
        if (!display.isEmpty())
            setenv("DISPLAY", display.constData(), 1);
        execvp(argv[0], const_cast<char *const *>(argv));
        _exit(127);
    }
#endif

    void stop()
    {
        for (pid_t *pid : {&m_wm, &m_xvfb}) {
            if (*pid <= 0)
                continue;
            kill(*pid, SIGTERM);
            int status = 0;
            QElapsedTimer clock;
            clock.start();
            while (waitpid(*pid, &status, WNOHANG) == 0 && clock.elapsed() < 10000)
                usleep(20 * 1000);
            if (waitpid(*pid, &status, WNOHANG) == 0) {
                kill(*pid, SIGKILL);
                waitpid(*pid, &status, 0);
            }
            *pid = -1;
        }
        m_ready = false;
    }

    bool m_ready = false;
    QString m_reason;
    QByteArray m_display;
    pid_t m_xvfb = -1;
    pid_t m_wm = -1;
};
