#pragma once
// The widgets of the main window that operations work on, owned by the window
// (or by the test that builds them), and the dialog seam.

#include <QString>

class QTreeWidget;
class QPlainTextEdit;
class QStackedWidget;
class QLabel;
class QProgressBar;
class QAction;
class QToolButton;
class QMenu;
class QWidget;

namespace tallowmere {

class WebView;
class Prompter;
class Progress;

struct Views {
    QWidget* window = nullptr;
    QTreeWidget* tree = nullptr;
    QPlainTextEdit* memo = nullptr;
    QPlainTextEdit* memo64k = nullptr;
    WebView* web = nullptr;
    QStackedWidget* contentStack = nullptr;
    QLabel* statusPanels[4] = {nullptr, nullptr, nullptr, nullptr};
    QProgressBar* gauge = nullptr;
    QAction* findDocAction = nullptr;  // "Find in this document"
    QAction* autoSaveAction = nullptr; // "Autosave Text"
    QToolButton* fontButton = nullptr;
    QMenu* fontTxtMenu = nullptr;
    QMenu* fontMenu = nullptr;
    Prompter* prompter = nullptr;
    // Long work's reporter; null: a progress dialog over the window.
    Progress* progress = nullptr;

    // Tells the user what happened, in the status bar's first panel.
    void reportStatus(const QString& text) const;
    // A passing report of work in the background (the search index's
    // progress): it replaces the item's details and earlier passing reports,
    // never a message of reportStatus that is still on display.
    void reportPassing(const QString& text) const;
};

} // namespace tallowmere
