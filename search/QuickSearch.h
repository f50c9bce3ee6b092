#pragma once
// The quick search: a field on the tool bar whose words are looked up in the
// archive's full-text index as the user types, best matches first, in the
// result list with a snippet of the matching text. And the indexing that
// keeps the index current while the window is idle.

#include <QHash>
#include <QObject>
#include <QString>

class QLineEdit;
class QTimer;
class QTreeWidget;

namespace tallowmere {

struct MainState;
class SearchPanel;

class QuickSearch : public QObject {
    Q_OBJECT
public:
    // Watches field (typing, Enter, Esc, Down); results go into list, shown
    // through panel.
    QuickSearch(MainState& state, QLineEdit* field, QTreeWidget* list, SearchPanel& panel, QObject* parent = nullptr);

    // Looks up the field's text now and fills the list; returns the number of
    // lines. An empty query (or one of punctuation only) clears the list.
    int runNow();

    // Empties the field (its undo history too), the lines and their
    // snippets, without a lookup: the archive is locking.
    void forget();

    // The snippet of a quick-search line (by item id), marks included.
    QString snippetOf(const QString& id) const { return m_snippets.value(id); }

signals:
    // Enter in the field: the selected line (the first when none is) is to
    // be opened as a double click opens it.
    void openRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    MainState& m_state;
    QLineEdit* m_field;
    QTreeWidget* m_list;
    SearchPanel& m_panel;
    QTimer* m_pause;
    QHash<QString, QString> m_snippets;
};

// Indexes what waits in slices while the event loop is idle, and says how far
// it has come in the status bar when there is much to do (an archive's first
// index, a large import made by another program). Makes the index when the
// archive has none.
class SearchIndexer : public QObject {
    Q_OBJECT
public:
    explicit SearchIndexer(MainState& state, QObject* parent = nullptr);
    // Starts (or resumes) indexing once the event loop is free.
    void start();
    bool busy() const;

private:
    void slice();

    MainState& m_state;
    QTimer* m_timer;
    QTimer* m_recheck; // looks again now and then for what other writers left waiting
    bool m_failed = false;
    bool m_comparedAll = false; // the full comparison with the index is made once a run
    qint64 m_total = 0;         // waiting when this round began
    qint64 m_done = 0;
    int m_slice; // items of the next slice
};

} // namespace tallowmere
