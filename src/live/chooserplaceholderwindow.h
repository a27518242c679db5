#pragma once

#include <QMainWindow>

// What the chooser windows do with the port until live data exists: they hold it only
// while a display window is open (standing in: setDisplayOpen), let it go when paused
// or closed, and take it back on resume only while a display is open.
class ChooserPlaceholderWindow : public QMainWindow {
    Q_OBJECT
public:
    // Message of a chooser that finds the port held by someone else.
    static const char kBusyTitle[];  // "Warning"
    static const char kBusyText[];   // "Comport is busy,try again later"

    ChooserPlaceholderWindow(int *portOwner, int ownerValue, const QString &className,
                             const QString &title, const QString &function);

    void pauseLink();
    void resumeLink();

    // Opens or closes the stand-in display window. Opening takes the port when it is
    // free (or already this chooser's); false when someone else holds it.
    bool setDisplayOpen(bool open);
    bool displayOpen() const { return m_displayOpen; }
    int ownerValue() const { return m_ownerValue; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    int *m_portOwner;
    const int m_ownerValue;
    bool m_displayOpen = false;
};
