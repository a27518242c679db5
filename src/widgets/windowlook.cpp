#include "widgets/windowlook.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QComboBox>
#include <QEvent>
#include <QIcon>
#include <QImageReader>
#include <QPointer>
#include <QScrollBar>
#include <QSemaphore>
#include <QStyle>
#include <QStyleOptionMenuItem>
#include <QThreadPool>
#include <QWidget>

#include <memory>

const char kFormStyleSheet[] =
    "background-image: url(:/images/images/lumafold-BGtiletexturedMixedGloss600px.jpg);\nfont: bold 8pt \"Arial\";";
const char kMessageBoxStyleSheet[] =
    "background-image: url(:/images/images/lumafold-BGtiletexturedMixedGloss600px.jpg);";
const char kFormIcon[] = ":/images/images/YRVICO.png";
const char kProgramDisplayName[] = "Tamrelo";

QString windowTitleOrProgramName(const QString &title)
{
    return title.isEmpty() ? QString::fromLatin1(kProgramDisplayName) : title;
}

static void initResources()
{
    // The resources live in a static library: name them so the linker keeps them.
    Q_INIT_RESOURCE(resources);
}

namespace {

// The width a combo box's list needs: its widest item as the style sizes a menu item,
// with the list's frame and scroll bar.
int comboListWidth(const QComboBox *combo)
{
    const QAbstractItemView *view = combo->view();
    QStyleOptionMenuItem opt;
    opt.initFrom(view);
    opt.font = combo->font();
    opt.fontMetrics = QFontMetrics(opt.font);
    opt.menuItemType = QStyleOptionMenuItem::Normal;
    opt.checkType = QStyleOptionMenuItem::NonExclusive;
    opt.menuHasCheckableItems = true;
    opt.maxIconWidth = combo->iconSize().width() + 4;
    int widest = 0;
    for (int i = 0; i < combo->count(); ++i) {
        // The list shows a mnemonic ampersand as text.
        opt.text = combo->itemText(i).replace(QLatin1Char('&'), QLatin1String("&&"));
        opt.icon = combo->itemIcon(i);
        const QSize text = opt.fontMetrics.size(Qt::TextShowMnemonic, opt.text);
        widest = qMax(widest, combo->style()->sizeFromContents(QStyle::CT_MenuItem, &opt, text, combo).width());
    }
    int frame = 0;
    if (auto *area = qobject_cast<const QAbstractScrollArea *>(view)) {
        frame = 2 * area->frameWidth();
        const Qt::ScrollBarPolicy bar = area->verticalScrollBarPolicy();
        if (bar == Qt::ScrollBarAlwaysOn || (bar == Qt::ScrollBarAsNeeded && combo->count() > combo->maxVisibleItems()))
            frame += area->verticalScrollBar()->sizeHint().width();
    }
    return widest + frame;
}

const char kComboListWidthName[] = "qt_comboListWidth";

// Keeps its combo box's list as wide as the items, as they and the font change.
class ComboListWidth : public QObject {
public:
    explicit ComboListWidth(QComboBox *combo) : QObject(combo), m_combo(combo)
    {
        setObjectName(QLatin1String(kComboListWidthName));
        combo->installEventFilter(this);
        const QAbstractItemModel *model = combo->model();
        connect(model, &QAbstractItemModel::rowsInserted, this, &ComboListWidth::fit);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &ComboListWidth::fit);
        connect(model, &QAbstractItemModel::dataChanged, this, &ComboListWidth::fit);
        connect(model, &QAbstractItemModel::modelReset, this, &ComboListWidth::fit);
        connect(model, &QAbstractItemModel::layoutChanged, this, &ComboListWidth::fit);
        fit();
    }

    void fit() { m_combo->view()->setMinimumWidth(comboListWidth(m_combo)); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The style sheet gives the combo box its font when it is polished.
        if (watched == m_combo && (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange))
            fit();
        return false;
    }

private:
    QComboBox *m_combo;
};

// Fits the list of each combo box as it is first polished, before it can be opened.
class ComboListHook : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Polish) {
            if (auto *combo = qobject_cast<QComboBox *>(watched))
                fitComboListToItems(combo);
        }
        return false;
    }
};

// Qt's raster engine hands the parts of a large fill (a tiled background, a long trace,
// an image drawn or converted or scaled) to the threads of the global pool and waits for
// them; a thread the pool cannot start at that moment, as when memory is short, leaves the
// wait without end. So the pool gets all its threads at once, while memory is there, and
// keeps them: it then gives work to a thread it has or queues it, and starts no other.
// Once for each pool (the application object's end takes its pool with it).
void keepPaintingThreads()
{
    static QPointer<QThreadPool> kept;
    QThreadPool *pool = QThreadPool::globalInstance();
    if (!pool || kept == pool)
        return;
    kept = pool;
    pool->setExpiryTimeout(-1);
    // Each job holds its thread until every job is given out: no job finds another's
    // thread free, and each thread is started (or a waiting one taken) for its own.
    const int threads = pool->maxThreadCount();
    const auto go = std::make_shared<QSemaphore>();
    for (int i = 0; i < threads; ++i)
        pool->start([go] { go->acquire(); });
    go->release(threads);
}

}

void fitComboListToItems(QComboBox *combo)
{
    // The helper has no meta-object of its own: it is found by its name.
    if (QObject *fitted = combo->findChild<QObject *>(QLatin1String(kComboListWidthName), Qt::FindDirectChildrenOnly))
        static_cast<ComboListWidth *>(fitted)->fit();
    else
        new ComboListWidth(combo);
}

void ensureWindowResources()
{
    static const bool done = (initResources(), true);
    (void)done;
    // Once for each application object (the tests make more than one).
    static QPointer<QObject> hook;
    QCoreApplication *app = QCoreApplication::instance();
    if (!hook && app) {
        hook = new ComboListHook(app);
        app->installEventFilter(hook);
    }
    if (app)
        keepPaintingThreads();
}

bool setWindowIconFromFile(QWidget *window, const QString &path)
{
    QImageReader reader(path);
    const QImage image = reader.read();
    if (image.isNull())
        return false;
    window->setWindowIcon(QIcon(QPixmap::fromImage(image)));
    return true;
}
