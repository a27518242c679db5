#pragma once

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QString>
#include <QStringList>
#include <QTextDocument>
#include <QWidget>

// Finding a window's widgets by their names and reading what they show.

template <class T>
T *get(QWidget &window, const char *name)
{
    return window.findChild<T *>(QLatin1String(name));
}

// The lines of the window's log ("msgPTE").
inline QStringList logLines(QWidget &window)
{
    const QString text = get<QPlainTextEdit>(window, "msgPTE")->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

// What a rich-text label reads as.
inline QString richTextAsPlain(const QString &text)
{
    QTextDocument doc;
    doc.setHtml(text);
    return doc.toPlainText();
}

// The one button of the window's button box ("buttonBox") the user can see.
inline QAbstractButton *visibleButton(QWidget &window)
{
    for (QAbstractButton *b : get<QDialogButtonBox>(window, "buttonBox")->buttons())
        if (!b->isHidden())
            return b;
    return nullptr;
}
