#include "search/ResultList.h"

#include "search/SearchForm.h"
#include "catalog/NodeData.h"
#include "common/DisplayText.h"
#include "common/MainState.h"
#include "common/Progress.h"
#include "common/UserSettings.h"
#include "store/Archive.h"

#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QSplitter>
#include <QScrollBar>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace tallowmere {

namespace {

// Above this many lines the exchange procedure (quadratic) would freeze the
// window for minutes; a stable sort gives the same order except among equal keys.
constexpr int kExchangeSortLimit = 5000;

struct Row {
    QString texts[kResultColumns];
    QByteArray text; // key of a text column, as UTF-8 bytes
    qint64 number = 0;
};

// A line shows its title bounded and keeps it whole beside, for sorting and
// opening; a line without one kept shows its whole title.
QString fullTitle(const QTreeWidgetItem* line)
{
    const QVariant whole = line->data(ColTitle, Qt::UserRole);
    return whole.isValid() ? whole.toString() : line->text(ColTitle);
}

void setTitle(QTreeWidgetItem* line, const QString& title)
{
    line->setText(ColTitle, displayTitle(title));
    line->setData(ColTitle, Qt::UserRole, title);
}

// Byte by byte, by byte value, a prefix first: no locale, case matters.
int compareBytes(const QByteArray& a, const QByteArray& b)
{
    return a.compare(b, Qt::CaseSensitive);
}

} // namespace

void fillParentColumn(QTreeWidget* tree, const QList<QTreeWidgetItem*>& lines)
{
    if (!tree || lines.isEmpty())
        return;
    for (QTreeWidgetItem* line : lines)
        if (const QString title = parentTitle(tree, line->text(ColId)); !title.isEmpty())
            line->setText(ColParent, displayTitle(title));
}

void reportFound(MainState& state, const QString& text)
{
    state.reportStatus(text);
    for (int i = 1; i < 4; ++i)
        if (state.statusPanels[i])
            state.statusPanels[i]->clear();
}

void prepareResultList(QTreeWidget* list)
{
    list->setColumnCount(kResultColumns);
    list->header()->setSectionsClickable(true); // a click on a header sorts
    list->setColumnHidden(ColId, true);
    list->setColumnHidden(ColTypeId, true);
}

bool fillResultList(MainState& state, QTreeWidget* list, const QString& statement)
{
    list->clear();
    QList<QTreeWidgetItem*> lines;
    ProgressScope progress(state.progress, state.window, QStringLiteral("Searching"));
    const auto stopped = [&] { return progress.step(0, 0, QStringLiteral("%1 found so far").arg(lines.size())); };
    // The engine asks between rows too, so that a long scan that finds
    // nothing still reports and stops.
    std::shared_ptr<Connection> conn = state.pQ ? state.pQ->connection() : nullptr;
    std::optional<ProgressCheckScope> check;
    if (conn)
        check.emplace(*conn, [&] { return !stopped(); });
    bool ok = state.pQ && runQuery(*state.pQ, statement);
    if (ok) {
        Dataset& q = *state.pQ;
        try {
            if (!q.eof()) {
                static const char* const kNames[kStatementColumns] = {"Title",   "CreateTime", "ModifyTime", "SizeByte",
                                                                      "ExtName", "ID",         "typeid"};
                std::vector<Field> fields;
                for (const char* name : kNames)
                    fields.push_back(q.fieldByName(QLatin1String(name)));
                for (; !q.eof() && !stopped(); q.next()) {
                    auto* line = new QTreeWidgetItem;
                    for (int c = 0; c < kStatementColumns; ++c) {
                        if (c == ColTitle)
                            setTitle(line, fields[c].asString());
                        else
                            line->setText(c, fields[c].asString());
                    }
                    lines << line;
                }
            }
        } catch (const EngineError&) {
            // Stopped by Cancel: what was found so far stays.
            if (!progress.cancelled()) {
                qDeleteAll(lines);
                lines.clear();
                ok = false;
            }
        }
        q.close();
    }
    check.reset();
    const bool partial = progress.cancelled();
    if (partial)
        ok = true;
    fillParentColumn(state.tree, lines);
    list->addTopLevelItems(lines);
    // A failed search must not read as one that found nothing, nor a stopped
    // one as complete.
    QString status = ok ? QStringLiteral("Found ") + QString::number(lines.size()) + QStringLiteral(" results")
                        : QStringLiteral("The search could not be run");
    if (partial)
        status += QStringLiteral(" (partial: the search was cancelled)");
    reportFound(state, status);
    return ok;
}

void sortResultList(QTreeWidget* list, int column, bool& ascending)
{
    ascending = !ascending;
    if (column < ColTitle || column > ColExt)
        return;
    const int n = list->topLevelItemCount();
    std::vector<Row> rows(n);
    for (int i = 0; i < n; ++i) {
        QTreeWidgetItem* line = list->topLevelItem(i);
        Row& r = rows[i];
        for (int c = 0; c < kResultColumns; ++c)
            r.texts[c] = c == ColTitle ? fullTitle(line) : line->text(c);
        if (column == ColSize) {
            // An empty size becomes "0" in the line itself.
            if (r.texts[ColSize].trimmed().isEmpty()) {
                r.texts[ColSize] = QStringLiteral("0");
                line->setText(ColSize, r.texts[ColSize]);
            }
            r.number = r.texts[ColSize].trimmed().toLongLong();
        } else {
            r.text = r.texts[column].toUtf8();
        }
    }
    const bool bySize = column == ColSize;
    const bool asc = ascending;
    // True when a must come before b in the chosen direction.
    auto before = [bySize, asc](const Row& a, const Row& b) {
        const int c = bySize ? (a.number < b.number ? -1 : a.number > b.number ? 1 : 0) : compareBytes(a.text, b.text);
        return asc ? c < 0 : c > 0;
    };
    if (n <= kExchangeSortLimit) {
        for (int a = 0; a + 1 < n; ++a)
            for (int b = a + 1; b < n; ++b)
                if (before(rows[b], rows[a]))
                    std::swap(rows[a], rows[b]);
    } else {
        std::stable_sort(rows.begin(), rows.end(), before);
    }
    for (int i = 0; i < n; ++i) {
        QTreeWidgetItem* line = list->topLevelItem(i);
        for (int c = 0; c < kResultColumns; ++c) {
            if (c == ColTitle) {
                if (fullTitle(line) != rows[i].texts[c])
                    setTitle(line, rows[i].texts[c]);
            } else if (line->text(c) != rows[i].texts[c]) {
                line->setText(c, rows[i].texts[c]);
            }
        }
    }
}

bool selectResultLine(MainState& state, QTreeWidget* list, ResultLine& line)
{
    const QList<QTreeWidgetItem*> selected = list->selectedItems();
    if (selected.isEmpty())
        return false;
    QTreeWidgetItem* chosen = selected.first();
    line.id = chosen->text(ColId);
    line.typeId = chosen->text(ColTypeId);
    line.title = fullTitle(chosen);
    if (state.tree)
        if (QTreeWidgetItem* node = nodeById(state.tree, line.id))
            state.tree->setCurrentItem(node);
    return true;
}

SearchPanel::SearchPanel(MainState& state, TForm_Search& dialog, QTreeWidget* list, QSplitter* splitter)
    : m_state(state), m_dialog(dialog), m_list(list), m_splitter(splitter)
{
    prepareResultList(m_list);
    fitTimeColumns(m_list);
    // Only the user's own drags are remembered (setSizes does not signal); a
    // drag that closes the panel keeps the height it had open.
    if (m_splitter)
        QObject::connect(m_splitter, &QSplitter::splitterMoved, m_splitter, [splitter = m_splitter] {
            const int height = splitter->sizes().value(1);
            if (height > 0)
                userSettings()->setValue(QLatin1String(kResultPanelHeightKey), height);
        });
}

bool SearchPanel::runSearch(int scope)
{
    m_dialog.searchScope = scope;
    if (m_dialog.exec() != QDialog::Accepted)
        return false;
    fillResultList(m_state, m_list, m_dialog.searchStatement());
    // Until the user gives the panel a height of their own, ten lines show.
    openPanel(std::max(kBottomPanelHeight, openHeight(m_list, kShownLines)));
    return true;
}

int openHeight(const QTreeWidget* list, int lines)
{
    const int row = list->topLevelItemCount() > 0 ? list->sizeHintForRow(0) : list->fontMetrics().height() + 4;
    return list->header()->sizeHint().height() + lines * row + 2 * list->frameWidth()
        + list->horizontalScrollBar()->sizeHint().height();
}

void fitTimeColumns(QTreeWidget* list)
{
    const int width = list->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00 00:00:00")) + 16;
    for (int column : {ColCreateTime, ColModifyTime})
        list->setColumnWidth(column, std::max(list->columnWidth(column), width));
}

void SearchPanel::closePanel()
{
    setBottomHeight(0);
}

void SearchPanel::forget()
{
    m_list->clear();
    closePanel();
}

void SearchPanel::openPanel(int defaultHeight)
{
    if (!m_splitter || m_splitter->sizes().value(1) > 0)
        return;
    const int remembered = userSettings()->value(QLatin1String(kResultPanelHeightKey)).toInt();
    setBottomHeight(remembered > 0 ? remembered : defaultHeight);
}

void SearchPanel::setBottomHeight(int height)
{
    if (!m_splitter)
        return;
    const QList<int> sizes = m_splitter->sizes();
    int total = 0;
    for (int s : sizes)
        total += s;
    if (total <= 0)
        total = m_splitter->height();
    m_splitter->setSizes({std::max(total - height, 1), height});
}

} // namespace tallowmere
