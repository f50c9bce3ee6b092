#pragma once
// The main window's side of searching: opening the Search dialog, filling the
// result list from the search statement, sorting it by a column and opening
// a line.

#include <QList>
#include <QString>

class QSplitter;
class QTreeWidget;
class QTreeWidgetItem;

namespace tallowmere {

struct MainState;
class TForm_Search;

// Columns of a result line; the last two are kept but not shown.
// The last one, the title of the item's parent in the tree, shows where the
// result lies (empty at the top level); it comes from the tree, not the statement.
enum ResultColumn {
    ColTitle,
    ColCreateTime,
    ColModifyTime,
    ColSize,
    ColExt,
    ColId,
    ColTypeId,
    ColParent,
    kResultColumns
};
inline constexpr int kStatementColumns = ColParent;

inline constexpr int kBottomPanelHeight = 70;
// The user's settings key of the result panel's height, as the user last dragged it.
inline constexpr const char* kResultPanelHeightKey = "Window/resultPanelHeight";
// The result panel opens tall enough for this many lines.
inline constexpr int kShownLines = 10;
// The height that shows lines of the list, its header and scroll bar included.
int openHeight(const QTreeWidget* list, int lines);
// The time columns as wide as a whole timestamp needs.
void fitTimeColumns(QTreeWidget* list);

// Where each line's item lies: its parent's title, read from the tree once
// for all lines.
void fillParentColumn(QTreeWidget* tree, const QList<QTreeWidgetItem*>& lines);
// What a search found, in the status bar's first panel; the others, which
// described the shown item, are emptied.
void reportFound(MainState& state, const QString& text);

// Gives the list its hidden id and type columns.
void prepareResultList(QTreeWidget* list);

// Runs statement on the state's dataset and puts every row into list, in the
// order found, and the count into the status bar. A line shows its title
// bounded (displayTitle) and keeps it whole for sorting and opening. False
// when the statement failed: the list is then empty and the status bar says so.
// Its progress shows (state.progress, else a dialog); Cancel stops it with what
// was found so far in the list, marked as partial in the status bar.
bool fillResultList(MainState& state, QTreeWidget* list, const QString& statement);

// Sorts the lines by column, the other way than the sort before (the flag is
// shared by all columns). Equal keys are never exchanged.
void sortResultList(QTreeWidget* list, int column, bool& ascending);

// The line a double click opens: selects its item in the tree (first match in
// tree order; no match leaves the selection alone). False when no line is selected.
struct ResultLine {
    QString id;
    QString typeId;
    QString title;
};
bool selectResultLine(MainState& state, QTreeWidget* list, ResultLine& line);

// What the main window keeps for searching: the dialog, the list, the bottom
// panel's splitter and the one sort direction.
class SearchPanel {
public:
    SearchPanel(MainState& state, TForm_Search& dialog, QTreeWidget* list, QSplitter* splitter);

    // Opens the dialog over scope; on OK runs the statement into the list.
    // False when the dialog was cancelled (nothing changes then).
    bool runSearch(int scope);
    void sortBy(int column) { sortResultList(m_list, column, m_ascending); }
    // Selects the line's item in the tree; the caller shows it.
    bool openSelected(ResultLine& line) { return selectResultLine(m_state, m_list, line); }
    void closePanel();
    // Empties the result list and closes its panel: the archive is locking.
    void forget();
    void setBottomHeight(int height);
    // Opens the result panel: at the height the user last gave it (remembered
    // between runs), else at defaultHeight; a panel already open keeps its height.
    void openPanel(int defaultHeight);

private:
    MainState& m_state;
    TForm_Search& m_dialog;
    QTreeWidget* m_list;
    QSplitter* m_splitter;
    bool m_ascending = true;
};

} // namespace tallowmere
