#pragma once
// The window as the user left it, put back at the next start from the user's
// settings (never from the archive): size and place, the splitter between
// tree and content, the expanded branches and the selected item of this
// archive, the editor's font and word wrap, the Search dialog's recent texts.

#include <QString>

class QAction;
class QComboBox;
class QMainWindow;
class QPlainTextEdit;
class QSplitter;
class QTreeWidget;
class QTreeWidgetItem;

namespace tallowmere {

struct RememberedControls {
    QMainWindow* window = nullptr;
    QSplitter* treeSplitter = nullptr;
    QTreeWidget* tree = nullptr;
    QPlainTextEdit* editors[2] = {nullptr, nullptr};
    QAction* wrap = nullptr;                   // "Word Wrap"
    QComboBox* recent[2] = {nullptr, nullptr}; // the Search dialog's title and body texts
    QString archivePath;                       // the tree's state belongs to this archive
};

// Puts back what the last run left. Returns the node that was selected then
// (null when none, or when the archive no longer holds it); it is made current.
QTreeWidgetItem* restoreControls(const RememberedControls& controls);
// Writes the controls' state to the user's settings.
void rememberControls(const RememberedControls& controls);

// How many recent texts of each Search dialog field are kept.
inline constexpr int kRecentTexts = 20;

} // namespace tallowmere
