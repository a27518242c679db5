/*
 * Prints the digest's lines and answers its prompts. Every line goes through out(), which first
 * swaps each registered run-specific text for its placeholder name and then writes to the current
 * stream. The file listings print a name, a size and a SHA-256 for each file, and a progress
 * record is reduced to its spec, its last value, its labels and a short hash of all its values.
 * ScriptPrompt installs itself as the prompt handler when constructed and restores the previous
 * handler when destroyed. It answers from its queued buttons and paths and appends one line per
 * request to the caller's event list. Placeholders are global, so a set registers them before
 * printing and drops them afterwards.
 */
#include "digestcommon.h"

#include "scriptedprompt.h"  // RecordingProgressFactory

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace Digest {

namespace {

struct Placeholder {
    QString text;
    QString name;
};
// Kept sorted by text length, longest first, by placeholder(); out() relies on that order.
QList<Placeholder> g_placeholders;
std::FILE *g_stream = nullptr;

}

void placeholder(const QString &text, const QString &name)
{
    // An empty text is never registered.
    if (text.isEmpty())
        return;
    // Registering a text again replaces its name instead of adding a duplicate entry.
    dropPlaceholder(text);
    g_placeholders.append({text, name});
    // The longest first: a path inside another registered one is replaced whole.
    std::stable_sort(g_placeholders.begin(), g_placeholders.end(),
                     [](const Placeholder &a, const Placeholder &b) { return a.text.size() > b.text.size(); });
}

void dropPlaceholder(const QString &text)
{
    g_placeholders.removeIf([&](const Placeholder &p) { return p.text == text; });
}

void setStream(std::FILE *stream)
{
    g_stream = stream;
}

std::FILE *stream()
{
    // A null stream means stdout, so setStream(nullptr) restores the default.
    return g_stream ? g_stream : stdout;
}

void out(QString line)
{
    // Replacements run in list order, each on the result of the previous one.
    for (const Placeholder &p : std::as_const(g_placeholders))
        line.replace(p.text, p.name);
    // The line is encoded as UTF-8, and the newline is written separately.
    std::fputs(line.toUtf8().constData(), stream());
    std::fputc('\n', stream());
}

QString sha256Hex(const QString &path)
{
    QFile f(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // A file that cannot be opened hashes as empty input rather than failing, so a listing still
    // prints a line for it.
    if (f.open(QIODevice::ReadOnly))
        hash.addData(&f);
    return QString::fromLatin1(hash.result().toHex());
}

void listOutputs(const QString &dir)
{
    // Only regular files directly in `dir`, sorted by name; subdirectories are not entered.
    const QStringList names = QDir(dir).entryList(QDir::Files, QDir::Name);
    for (const QString &name : names) {
        const QString path = dir + QLatin1Char('/') + name;
        out(QStringLiteral("  file %1 %2 %3").arg(name).arg(QFileInfo(path).size()).arg(sha256Hex(path)));
    }
}

void listTree(const QString &root, const QString &indent)
{
    QStringList paths;
    // Hidden and system files are included, and the iterator's order is unspecified, so the paths
    // are sorted afterwards.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        paths.append(QDir(root).relativeFilePath(it.next()));
    paths.sort();
    for (const QString &rel : std::as_const(paths)) {
        const QString path = root + QLatin1Char('/') + rel;
        out(indent + QStringLiteral("file %1 %2 %3").arg(rel).arg(QFileInfo(path).size()).arg(sha256Hex(path)));
    }
}

void printText(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return;
    // A trailing newline yields a last empty element, which prints as a bare "    | ".
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (const QByteArray &l : lines)
        out(QStringLiteral("    | ") + QString::fromUtf8(l).replace(QLatin1Char('\r'), QLatin1String("\\r")));
}

void printProgress(const RecordingProgressFactory &progress)
{
    for (const auto &r : progress.records) {
        // The values are hashed with a space after each one (0, 50, 100 hash as "0 50 100 "), and
        // only the first 16 hex digits are printed.
        QCryptographicHash values(QCryptographicHash::Sha256);
        for (int v : r.values)
            values.addData(QByteArray::number(v) + ' ');
        out(QStringLiteral("  progress \"%1\" %2..%3 shown after %4 ms, %5 values, last %6, labels %7; values %8")
                .arg(r.spec.label)
                .arg(r.spec.minimum)
                .arg(r.spec.maximum)
                .arg(r.spec.minimumDurationMs)
                .arg(r.values.size())
                .arg(r.values.isEmpty() ? -1 : r.values.last())
                .arg(r.labels.join(QLatin1Char('|')))
                .arg(QString::fromLatin1(values.result().toHex().left(16))));
    }
}

// `button` is a bit mask. The names are joined in the fixed order OK, Cancel, Yes, No, so
// Ok|Cancel prints "OK|Cancel", and a mask with none of these bits prints "none".
QString buttonName(int button)
{
    QStringList names;
    const QPair<int, const char *> all[] = {
        {Prompt::Ok, "OK"}, {Prompt::Cancel, "Cancel"}, {Prompt::Yes, "Yes"}, {Prompt::No, "No"}};
    for (const auto &b : all)
        if (button & b.first)
            names.append(QLatin1String(b.second));
    return names.isEmpty() ? QStringLiteral("none") : names.join(QLatin1Char('|'));
}

// The current handler is captured before this one is installed, so the destructor can restore it;
// nested prompts must be destroyed in reverse order.
ScriptPrompt::ScriptPrompt(QStringList *events) : m_events(events), m_previous(Prompt::handler())
{
    Prompt::setHandler(this);
}

ScriptPrompt::~ScriptPrompt()
{
    Prompt::setHandler(m_previous);
}

int ScriptPrompt::message(const Prompt::MessageRequest &request)
{
    int answer = Prompt::NoButton;
    // Priority: the next scripted button, then the request's default button, then the first
    // offered button.
    if (!m_buttons.isEmpty()) {
        answer = m_buttons.takeFirst();
    } else if (request.defaultButton != Prompt::NoButton) {
        answer = request.defaultButton;
    } else {
        // If the request offers none of these four buttons, the answer stays NoButton.
        for (int b : {Prompt::Ok, Prompt::Yes, Prompt::No, Prompt::Cancel})
            if (request.buttons & b) {
                answer = b;
                break;
            }
    }
    // Each non-empty prefix ends in a space, so a message without an icon prints "box" directly
    // followed by its title.
    static const char *const icons[] = {"", "information ", "warning ", "critical ", "question "};
    m_events->append(QStringLiteral("box %1\"%2\": \"%3\"%4 [%5] -> %6")
                         .arg(QLatin1String(icons[int(request.icon)]), request.title, request.text,
                              request.informativeText.isEmpty()
                                  ? QString()
                                  : QStringLiteral(" \"%1\"").arg(request.informativeText),
                              buttonName(request.buttons), buttonName(answer)));
    return answer;
}

QString ScriptPrompt::chooseFile(const Prompt::FileRequest &request)
{
    static const char *const kinds[] = {"directory", "open", "save"};
    // An exhausted script, or an empty scripted path, is logged as "cancelled" and returns an
    // empty string.
    const QString answer = m_paths.isEmpty() ? QString() : m_paths.takeFirst();
    m_events->append(QStringLiteral("choose %1 \"%2\" from \"%3\"%4 -> %5")
                         .arg(QLatin1String(kinds[int(request.kind)]), request.caption, request.directory,
                              request.filter.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(request.filter),
                              answer.isEmpty() ? QStringLiteral("cancelled") : QStringLiteral("\"%1\"").arg(answer)));
    return answer;
}

}
