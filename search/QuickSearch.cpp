/*
 * Runs a full-text quick search as the user types and keeps the search index filled in the
 * background. A single-shot timer turns pauses in typing into runNow(), whose hits fill the result
 * list, and each hit's snippet is kept by id so the delegate can paint it under the title. An
 * event filter on the field gives Escape, Enter and Down their meaning. SearchIndexer works apart
 * from the search: start() creates the index and counts the waiting items, a zero-interval timer
 * runs time-sized slices until none are left, and a recheck timer calls start() again every
 * kRecheckMs; after an engine error it stops for good.
 */
#include "search/QuickSearch.h"

#include "common/MainState.h"
#include "search/ResultList.h"
#include "store/Dataset.h"
#include "store/FullText.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>

namespace tallowmere {

namespace {

// Typing pauses this long before the lookup, so each key does not search.
constexpr int kTypingPauseMs = 150;
// The most hits listed; the total count still covers every match, so the report can say how many
// were left out.
constexpr int kResults = 200;
// Set on the title cell of a quick-search line.
constexpr int kQuickLineRole = Qt::UserRole + 40;
// Items indexed in the first slice of the idle indexing. Later slices are
// sized to take about kSliceMs, short enough to keep the window responsive:
// each slice is a transaction of its own, and few large ones build the index
// faster than many small ones (fewer commits, fewer small parts of the index
// to merge).
constexpr int kSliceItems = 200;
constexpr int kMinSliceItems = 50;
constexpr int kMaxSliceItems = 5000;
constexpr qint64 kSliceMs = 60;
// Below this many waiting items the indexing is not worth a word.
constexpr qint64 kReportFrom = 500;
// How often the indexing looks for items that changed (imports and captures
// in this window, other programs writing the archive).
constexpr int kRecheckMs = 2000;

// Null when no archive is open or there is no pQ, so callers skip the search or the slice instead
// of failing.
std::shared_ptr<Connection> connectionOf(const MainState& state)
{
    return state.pQ && state.archiveOpen ? state.pQ->connection() : nullptr;
}

// The snippet as rich text: escaped, the matching words in bold.
QString snippetHtml(const QString& snippet)
{
    // Escaping comes first so the inserted b tags are the only markup; the marks must survive
    // toHtmlEscaped unchanged for the replacements to find them.
    QString html = snippet.toHtmlEscaped();
    html.replace(fulltext::kMarkStart, QStringLiteral("<b>"));
    html.replace(fulltext::kMarkEnd, QStringLiteral("</b>"));
    return html;
}

// The title cell of a quick-search line: the title, and under it the
// snippet with its words highlighted.
class SnippetDelegate : public QStyledItemDelegate {
public:
    SnippetDelegate(const QuickSearch& search, QObject* parent) : QStyledItemDelegate(parent), m_search(search) { }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Only lines made by runNow() carry this role; any other item paints as usual.
        if (!index.data(kQuickLineRole).toBool()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        const int line = option.fontMetrics.height();
        QStyleOptionViewItem titleOption = option;
        initStyleOption(&titleOption, index);
        // The title gets the top line plus 2 pixels; the snippet is drawn in the space below it.
        titleOption.rect.setHeight(line + 2);
        // The selection and background span the whole cell.
        QStyle* style = option.widget ? option.widget->style() : QApplication::style();
        // The panel is drawn with the full cell rect, the text with the shortened one, so
        // selection covers both the title and the snippet.
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &option, painter, option.widget);
        style->drawControl(QStyle::CE_ItemViewItem, &titleOption, painter, option.widget);

        const QString id = index.siblingAtColumn(ColId).data().toString();
        QTextDocument doc;
        doc.setDefaultFont(option.font);
        doc.setDocumentMargin(0);
        doc.setHtml(snippetHtml(m_search.snippetOf(id)));
        painter->save();
        // Inset 6 pixels left and 2 right, starting under the title; the clip keeps a long snippet
        // inside its own row.
        const QRect area = option.rect.adjusted(6, line + 2, -2, 0);
        painter->translate(area.topLeft());
        painter->setClipRect(QRect(QPoint(0, 0), area.size()));
        QAbstractTextDocumentLayout::PaintContext context;
        context.palette = option.palette;
        const bool selected = option.state & QStyle::State_Selected;
        // Mid makes the snippet read as secondary; when selected it takes the highlighted text
        // colour so it stays legible on the selection.
        context.palette.setColor(QPalette::Text,
                                 option.palette.color(selected ? QPalette::HighlightedText : QPalette::Mid));
        doc.documentLayout()->draw(painter, context);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        if (index.data(kQuickLineRole).toBool())
            size.setHeight(2 * option.fontMetrics.height() + 6);
        return size;
    }

private:
    const QuickSearch& m_search;
};

} // namespace

QuickSearch::QuickSearch(MainState& state, QLineEdit* field, QTreeWidget* list, SearchPanel& panel, QObject* parent)
    : QObject(parent), m_state(state), m_field(field), m_list(list), m_panel(panel), m_pause(new QTimer(this))
{
    m_pause->setSingleShot(true);
    m_pause->setInterval(kTypingPauseMs);
    connect(m_pause, &QTimer::timeout, this, [this] { runNow(); });
    // textEdited restarts the timer on every key, so the search runs 150 ms after the last one;
    // text set from code does not emit textEdited and starts no search.
    connect(m_field, &QLineEdit::textEdited, m_pause, qOverload<>(&QTimer::start));
    m_field->installEventFilter(this);
    m_list->setItemDelegateForColumn(ColTitle, new SnippetDelegate(*this, m_list));
}

int QuickSearch::runNow()
{
    m_pause->stop();
    const QString query = m_field->text();
    // Old snippets go before any lookup, so no line can paint a snippet of an earlier query.
    m_snippets.clear();
    std::vector<fulltext::Hit> hits;
    qint64 total = 0;
    // A query that yields no match expression never reaches the engine: the list is emptied and 0
    // returned.
    const bool searchable = !fulltext::matchExpression(query).isEmpty();
    if (searchable) {
        // With no open archive hits stays empty, and the list is cleared and "Found 0 results"
        // reported.
        if (const auto conn = connectionOf(m_state)) {
            try {
                hits = fulltext::search(*conn, query, kResults, &total);
            } catch (const EngineError& e) {
                m_state.reportStatus(QStringLiteral("The search could not be run: %1").arg(e.message()));
                return 0;
            }
        }
    }
    m_list->clear();
    if (!searchable)
        return 0;
    QList<QTreeWidgetItem*> lines;
    for (const fulltext::Hit& hit : hits) {
        auto* line = new QTreeWidgetItem;
        line->setText(ColTitle, hit.title);
        line->setText(ColCreateTime, hit.createTime);
        line->setText(ColModifyTime, hit.modifyTime);
        line->setText(ColSize, QString::number(hit.size));
        line->setText(ColExt, hit.extension);
        line->setText(ColId, hit.id);
        line->setText(ColTypeId, QString::number(hit.typeCode));
        line->setData(ColTitle, kQuickLineRole, true);
        line->setToolTip(ColTitle, fulltext::plainSnippet(hit.snippet));
        m_snippets.insert(hit.id, hit.snippet);
        lines << line;
    }
    fillParentColumn(m_state.tree, lines);
    m_list->addTopLevelItems(lines);
    // At least kBottomPanelHeight, otherwise a third of the window; a 900-pixel window asks for
    // 300 when that is larger.
    m_panel.openPanel(std::max(kBottomPanelHeight, m_list->window()->height() / 3));
    // With 350 matches and 200 lines this reads "Found 350 results, the best 200 shown".
    QString found = total > lines.size()
        ? QStringLiteral("Found %1 results, the best %2 shown").arg(total).arg(lines.size())
        : QStringLiteral("Found ") + QString::number(lines.size()) + QStringLiteral(" results");
    int used = 0;
    // used receives how many query words were searched for; a positive return means the rest were
    // dropped.
    if (const int leftOut = fulltext::queryWordsLeftOut(query, &used); leftOut > 0)
        found += QStringLiteral(" (only the first %1 words were searched for; the last %2 were left out)")
                     .arg(used)
                     .arg(leftOut);
    reportFound(m_state, found);
    return int(lines.size());
}

void QuickSearch::forget()
{
    // Stopping the pending timer keeps a waiting search from refilling the list after it was
    // cleared.
    m_pause->stop();
    m_field->setText(QString()); // unlike clear(), leaves nothing to undo
    m_snippets.clear();
    m_list->clear();
}

bool QuickSearch::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Escape) {
            // clear() emits no textEdited, so the search is run here directly; the empty query
            // clears the list.
            m_field->clear();
            runNow();
            return true;
        }
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // A search still waiting, or an empty list, is run first so Enter never opens a result
            // of an older query.
            if (m_pause->isActive() || m_list->topLevelItemCount() == 0)
                runNow();
            // Nothing to open; the key is still consumed so the field does not act on it.
            if (m_list->topLevelItemCount() == 0)
                return true;
            if (m_list->selectedItems().isEmpty())
                m_list->setCurrentItem(m_list->topLevelItem(0));
            emit openRequested();
            return true;
        }
        // Down leaves the field only when there are lines to move to.
        if (key == Qt::Key_Down && m_list->topLevelItemCount() > 0) {
            m_list->setFocus();
            if (!m_list->currentItem())
                m_list->setCurrentItem(m_list->topLevelItem(0));
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

SearchIndexer::SearchIndexer(MainState& state, QObject* parent)
    : QObject(parent), m_state(state), m_timer(new QTimer(this)), m_recheck(new QTimer(this)), m_slice(kSliceItems)
{
    // Interval 0 runs one slice per pass of the event loop, letting input be handled between
    // slices.
    m_timer->setInterval(0);
    connect(m_timer, &QTimer::timeout, this, &SearchIndexer::slice);
    m_recheck->setInterval(kRecheckMs);
    connect(m_recheck, &QTimer::timeout, this, &SearchIndexer::start);
}

void SearchIndexer::start()
{
    const auto conn = connectionOf(m_state);
    // A round under way is left alone, so a recheck tick cannot reset m_done or m_total midway;
    // m_failed ends all further attempts.
    if (!conn || m_failed || m_timer->isActive() || m_state.archiveDamaged)
        return;
    try {
        fulltext::createIndex(*conn);
        // Comparing every item happens once, on the first successful start; later rechecks only
        // count what is pending.
        if (!m_comparedAll)
            fulltext::noticeAll(*conn);
        m_comparedAll = true;
        m_total = fulltext::pendingCount(*conn);
    } catch (const EngineError& e) {
        m_failed = true;
        m_recheck->stop();
        m_state.reportStatus(QStringLiteral("The search index could not be made: %1").arg(e.message()));
        return;
    }
    m_recheck->start();
    m_done = 0;
    if (m_total > 0)
        m_timer->start();
}

bool SearchIndexer::busy() const
{
    return m_timer->isActive();
}

void SearchIndexer::slice()
{
    const auto conn = connectionOf(m_state);
    int n = 0;
    QElapsedTimer took;
    took.start();
    try {
        // A closed or damaged archive gives n of 0, which ends the round below.
        n = conn && !m_state.archiveDamaged ? fulltext::indexPending(*conn, m_slice) : 0;
    } catch (const EngineError& e) {
        m_timer->stop();
        m_failed = true;
        m_recheck->stop();
        m_state.reportStatus(QStringLiteral("The search index could not be brought up to date: %1").arg(e.message()));
        return;
    }
    m_done += n;
    // Only a full slice resizes; a short one means the waiting items ran out.
    if (n == m_slice) {
        // Toward the size that takes kSliceMs, at most twice as many at once.
        const qint64 ms = std::max<qint64>(1, took.elapsed());
        // A 200-item slice taking 30 ms gives 200*60/30 = 400; taking 10 ms would give 1200 but
        // doubling caps it at 400; taking 240 ms gives 50. The result stays within 50 to 5000.
        m_slice = int(std::clamp<qint64>(std::min<qint64>(2 * qint64(m_slice), m_slice * kSliceMs / ms), kMinSliceItems,
                                         kMaxSliceItems));
    }
    if (n == 0) {
        m_timer->stop();
        // The finish is told only for rounds large enough to have shown progress.
        if (m_total >= kReportFrom)
            m_state.reportPassing(QStringLiteral("The search index is up to date"));
        return;
    }
    if (m_total >= kReportFrom)
        m_state.reportPassing(QStringLiteral("Indexing for search: %1 of %2 items")
                                  .arg(QLocale().toString(std::min(m_done, m_total)), QLocale().toString(m_total)));
}

} // namespace tallowmere
