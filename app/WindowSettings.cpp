/*
 * Reads and writes the window's remembered state in the user's settings. Geometry, splitter,
 * editor font, word wrap and the two recent-text lists use fixed keys, while the tree's expanded
 * branches and selection go under a group derived from the archive path. restoreControls skips
 * each null control and each key never stored, so a first run leaves the defaults.
 * rememberControls writes every control it is given.
 */
#include "app/WindowSettings.h"

#include "catalog/NodeData.h"
#include "catalog/TreeLoader.h"
#include "common/UserSettings.h"

#include <QAction>
#include <QComboBox>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QFont>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QSplitter>

namespace tallowmere {

namespace {

// Several archives (program folders) may be used by one user: each keeps its own branches.
QString treeGroup(const QString& archivePath)
{
    // The absolute path makes a relative and an absolute path to the same archive land in one
    // group, named "Tree/" plus the first 16 hex characters of its SHA-1.
    const QByteArray path = QFileInfo(archivePath).absoluteFilePath().toUtf8();
    return QStringLiteral("Tree/")
        + QString::fromLatin1(QCryptographicHash::hash(path, QCryptographicHash::Sha1).toHex().left(16));
}

const char* const kRecentKeys[2] = {"Search/recentTitles", "Search/recentBodies"};

} // namespace

QTreeWidgetItem* restoreControls(const RememberedControls& c)
{
    const auto settings = userSettings();
    if (c.window) {
        const QByteArray geometry = settings->value(QStringLiteral("Window/geometry")).toByteArray();
        if (!geometry.isEmpty())
            c.window->restoreGeometry(geometry);
    }
    if (c.treeSplitter) {
        const QByteArray state = settings->value(QStringLiteral("Window/treeSplitter")).toByteArray();
        if (!state.isEmpty())
            c.treeSplitter->restoreState(state);
    }
    QFont font;
    const QString fontText = settings->value(QStringLiteral("Editor/font")).toString();
    // A stored font text that fromString cannot parse leaves both editors' fonts as they are.
    if (!fontText.isEmpty() && font.fromString(fontText))
        for (QPlainTextEdit* editor : c.editors)
            if (editor)
                editor->setFont(font);
    // Without a stored value the action keeps its current check state instead of being unchecked.
    if (c.wrap && settings->contains(QStringLiteral("Editor/wordWrap")))
        c.wrap->setChecked(settings->value(QStringLiteral("Editor/wordWrap")).toBool());
    // A list is filled only while its combo box is still empty, so a second restore adds no
    // duplicates.
    for (int i = 0; i < 2; ++i)
        if (c.recent[i] && c.recent[i]->count() == 0)
            c.recent[i]->addItems(settings->value(QLatin1String(kRecentKeys[i])).toStringList());
    if (!c.tree)
        return nullptr;
    const QString group = treeGroup(c.archivePath);
    if (settings->contains(group + QStringLiteral("/expanded")))
        setExpandedIds(c.tree, settings->value(group + QStringLiteral("/expanded")).toStringList());
    QTreeWidgetItem* selected = nodeById(c.tree, settings->value(group + QStringLiteral("/selected")).toString());
    if (selected) {
        c.tree->setCurrentItem(selected);
        c.tree->scrollToItem(selected);
    }
    return selected;
}

void rememberControls(const RememberedControls& c)
{
    const auto settings = userSettings();
    if (c.window)
        settings->setValue(QStringLiteral("Window/geometry"), c.window->saveGeometry());
    if (c.treeSplitter)
        settings->setValue(QStringLiteral("Window/treeSplitter"), c.treeSplitter->saveState());
    // The font is read from the first editor only; the restore gives it to both.
    if (c.editors[0])
        settings->setValue(QStringLiteral("Editor/font"), c.editors[0]->font().toString());
    if (c.wrap)
        settings->setValue(QStringLiteral("Editor/wordWrap"), c.wrap->isChecked());
    for (int i = 0; i < 2; ++i) {
        if (!c.recent[i])
            continue;
        QStringList texts;
        // Only the last kRecentTexts rows are kept: with 25 items, rows 5 to 24 are written.
        for (int row = std::max(0, c.recent[i]->count() - kRecentTexts); row < c.recent[i]->count(); ++row)
            texts << c.recent[i]->itemText(row);
        settings->setValue(QLatin1String(kRecentKeys[i]), texts);
    }
    if (c.tree) {
        const QString group = treeGroup(c.archivePath);
        settings->setValue(group + QStringLiteral("/expanded"), expandedIds(c.tree));
        const TNodeData* rec = nodeData(c.tree->currentItem());
        // With no current item, or one without node data, an empty id is stored.
        settings->setValue(group + QStringLiteral("/selected"), rec ? rec->ID : QString());
    }
}

} // namespace tallowmere
