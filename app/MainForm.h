#pragma once
// The main window "Marmalon": builds the controls, owns the shared state and
// forwards each event to the operation of its subsystem.

#include "app/WindowSettings.h"
#include "catalog/CatalogTree.h"
#include "common/MainState.h"
#include "common/Prompter.h"
#include "content/WebView.h"
#include "store/Clock.h"
#include "store/Dataset.h"

#include <QMainWindow>
#include <memory>

class QTreeWidget;
class QTreeWidgetItem;
class QLineEdit;
class QPlainTextEdit;
class QStackedWidget;
class QToolButton;
class QMenu;
class QSplitter;
class QWidget;
class QFrame;

namespace tallowmere {

class Dataset;

class WebView;
class Prompter;
class Clock;
class TForm_Search;
class SearchPanel;
class QuickSearch;
class SearchIndexer;
class TextTools;
class TypingStore;
class CaptureEntry;
class TNewNodeImpl;
class ArchiveLock;

struct MainFormOptions {
    QString programFolder;            // with trailing "/"; default: the executable's folder
    QString tempFolder;               // default: the private folder of shown items
    QString captureString;            // first command-line argument, if any
    std::unique_ptr<WebView> webView; // default: the Qt WebEngine view
    Prompter* prompter = nullptr;     // default: message boxes
    Clock* clock = nullptr;           // default: the system clock
};

class TForm_Main : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm_Main(MainFormOptions options = {}, QWidget* parent = nullptr);
    ~TForm_Main() override;

    MainState& state() { return m_state; }
    // True when the start found no archive to work on: the program ends at once.
    bool quitAtStart() const { return m_quitAtStart; }

    // Web view or text editor on display.
    void viewSwitch(bool showWeb);

    // Writes the window's layout to the user's settings (at the close, and at
    // ends that bypass it).
    void rememberLayout();

    // Offers the automation service (Brambook.NewNode) on the session bus.
    // False when there is no session bus or the name is taken.
    bool claimAutomationService();

public slots:
    // tallowmere-cli changed the archive at archivePath: the tree follows.
    void archiveChangedElsewhere(const QString& archivePath);
    // Tool bar.
    void ToolButton_AddClick();
    void ToolButton_ExportClick();
    void ToolButton_SearchClick();
    void ToolButton_FontClick();
    void ToolButton_PrintClick();
    void ToolButton_ExitClick();
    void ToolButton_SetClick();
    // Adding.
    void MenuItem_AddSubClick();
    void MenuItem_AddSibAbvClick();
    void MenuItem_AddSibBlwClick();
    // Export.
    void PopupMenu_ExportPopup();
    void MenuItem_ExpthisClick();
    void MenuItem_ExpSubClick();
    // Search.
    void MenuItem_FindAllClick();
    void MenuItem_FindThisClick();
    void MenuItem_FindDocClick();
    // Text tools and zoom.
    void MenuItem_StyleClick();
    void MenuItem_WrapClick();
    void MenuItem_AutoSaveClick();
    void MenuItem_ZoomInClick();
    void MenuItem_ZoomOutClick();
    // Deleting and moving.
    void MenuItem_DelClick();
    void MenuItem_MoveSubClick();
    void MenuItem_MoveAbvClick();
    void MenuItem_MoveBlwClick();
    // Tree.
    void TreeView_MainEditing(QTreeWidgetItem* item);
    void TreeView_MainEdited(QTreeWidgetItem* item, QString& text);
    // Result list.
    void ListViewColumnClick(int column);
    void ListViewDblClick();
    void SpeedButton1Click();
    // Web view.
    void CppWebBrowserProgressChange(int progress, int maximum);
    void CppWebBrowserDocumentComplete(const QString& address, bool ok);
    // Find dialog.
    void FindDialog1Find();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildControls();
    QToolButton* addToolButton(const char* name, const QString& hint, int icon, QMenu* menu);
    QMenu* makeMenu(const char* name);
    QAction* addItem(QMenu* menu, const char* name, const QString& caption, void (TForm_Main::*slot)());
    void placeGauge();
    void FormClose();
    void handOverCapture(const QString& captureString);
    // The three add commands: autosave check, New Item dialog, add operation.
    void addCommand(int placement);
    // The add operation, with the directory import for code 11.
    // The reason when a directory import that followed stopped short, else empty.
    QString addOperation(QTreeWidgetItem* reference, int placement, int code, bool autosaveMade = false);
    // Keys that work anywhere in the window: Ctrl+N, Ctrl+S, Ctrl+P.
    void addWindowKeys();
    // The controls whose state the user's settings keep between runs.
    RememberedControls rememberedControls();
    void newTextCommand();
    // Locking empties every view of the archive's content; the unlock puts
    // the tree's open branches and selected item back.
    void forgetShownContent();
    void restoreAfterUnlock();

    // Tree events the tree widget reports (mouse, keys, drag).
    void TreeView_MainMouseDown(Qt::MouseButton button, const QPoint& point);
    void TreeView_MainKeyDown(QKeyEvent* event);
    void TreeView_MainEndDrag(const QPoint& point);
    void Memo_64kKeyPress(QKeyEvent* event);

    MainState m_state;
    std::unique_ptr<Dataset> m_pQ;
    std::unique_ptr<WebView> m_web;
    std::unique_ptr<Prompter> m_ownPrompter;
    std::unique_ptr<Clock> m_ownClock;
    bool m_closing = false;
    bool m_quitAtStart = false;
    std::unique_ptr<SearchPanel> m_search;
    QuickSearch* m_quickSearch = nullptr;
    SearchIndexer* m_indexer = nullptr;
    std::unique_ptr<TextTools> m_textTools;
    std::unique_ptr<CaptureEntry> m_capture;
    std::unique_ptr<TNewNodeImpl> m_newNode;
    ArchiveLock* m_lock = nullptr;        // the archive's own password and the lock; a child of the window
    TypingStore* m_typingStore = nullptr; // stores the text once typing pauses; a child of the window

public:
    // Controls, named as in the rest of the program (objectName is the same).
    QToolButton* ToolButton_Add = nullptr;
    QToolButton* ToolButton_Export = nullptr;
    QToolButton* ToolButton_Delete = nullptr;
    QToolButton* ToolButton_Search = nullptr;
    QToolButton* ToolButton_Font = nullptr;
    QToolButton* ToolButton_Print = nullptr;
    QToolButton* ToolButton3 = nullptr;
    QToolButton* ToolButton_Set = nullptr;
    QToolButton* ToolButton_Archive = nullptr;
    QMenu* PopupMenu_Add = nullptr;
    QMenu* PopupMenu_Export = nullptr;
    QMenu* PopupMenu_Search = nullptr;
    QMenu* PopupMenu_FontTxt = nullptr;
    QMenu* PopupMenu_Font = nullptr;
    QMenu* PopupMenu_TreeView = nullptr;
    QMenu* PopupMenu_AddItem = nullptr;
    QMenu* PopupMenu_Drag = nullptr;
    QFrame* StatusBar_Main = nullptr;
    QProgressBar* CGauge1 = nullptr;
    QWidget* Panel_Back = nullptr;
    CatalogTree* TreeView_Main = nullptr;
    QStackedWidget* Panel2 = nullptr;
    QPlainTextEdit* Memo = nullptr;
    QPlainTextEdit* Memo_64k = nullptr;
    QWidget* CppWebBrowser = nullptr;
    QWidget* Panel_Bottom = nullptr;
    QWidget* Panel1 = nullptr;
    QToolButton* SpeedButton1 = nullptr;
    QTreeWidget* ListView = nullptr;
    QLineEdit* Edit_QuickSearch = nullptr;
    QSplitter* Splitter_Bottom = nullptr;
    TForm_Search* Form_Search = nullptr; // made with the window, kept for the whole run
};

} // namespace tallowmere
