/*
 * Builds and runs the main window. The constructor fills the shared MainState with the dataset,
 * web view, prompter and clock, which are injected or owned here. It then builds menus, tool bar,
 * status bar, catalog tree, content stack and result list, opens the archive, loads the tree,
 * restores the last layout and starts the file check. Most handlers are thin: they pass m_state
 * and the selected tree node to free functions elsewhere. ArchiveLock's locking and unlocked
 * signals save and restore the layout around a lock. A close runs FormClose once; it remembers the
 * layout and, where allowed, cleans up orphans and compacts after releasing the dataset.
 */
#include "app/MainForm.h"

#include "app/AboutBox.h"
#include "app/Accessibility.h"
#include "app/ArchiveLock.h"
#include "app/ArchiveStartup.h"
#include "capture/ArchiveChanged.h"
#include "app/ProgramEnd.h"
#include "capture/CaptureEntry.h"
#include "capture/NewNodeImpl.h"
#include "capture/PageCompletion.h"
#include "capture/ServerSwitches.h"
#include "transfer/AddItem.h"
#include "catalog/CatalogTree.h"
#include "catalog/MoveItems.h"
#include "catalog/TreeMouse.h"
#include "catalog/NodeData.h"
#include "catalog/RenameDelete.h"
#include "catalog/TreeLoader.h"
#include "common/Progress.h"
#include "common/PrivateFolder.h"
#include "common/ActionError.h"
#include "common/InstanceGuard.h"
#include "common/Prompter.h"
#include "common/UserSettings.h"
#include "content/OutsideProgram.h"
#include "content/AfterDeletion.h"
#include "content/ShowItem.h"
#include "content/StoreContent.h"
#include "content/TextTools.h"
#include "content/TypingStore.h"
#include "content/ViewSwitch.h"
#include "content/WebEngineView.h"
#include "search/QuickSearch.h"
#include "search/ResultList.h"
#include "search/SearchForm.h"
#include "store/Archive.h"
#include "store/Clock.h"
#include "store/Compaction.h"
#include "store/OrphanCleanUp.h"
#include "store/TypeCode.h"
#include "transfer/DirectoryImport.h"
#include "transfer/GiveContent.h"
#include "transfer/NewItemFlow.h"
#include "transfer/Export.h"

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <algorithm>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QShortcut>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tallowmere {

namespace {

// Shown as the main editor's placeholder text while the tree has no rows.
constexpr const char* kEmptyArchiveHint =
    "The archive is empty. Add the first item with the Add button (Ctrl+N for a text document), "
    "or drop files and folders on the tree.";

// Design widths of the four status panels, in pixels for an 11-pixel font. buildControls scales
// them up for wider fonts; the first three are fixed widths and the last is a minimum.
constexpr int kPanelWidths[4] = {185, 210, 100, 50};
// How long a swap of the archive's file waits for the commands that use it.
constexpr int kAloneWaitMs = 5000;
// Captions the status panels start with, in panel order.
const char* const kPanelTexts[4] = {"Created time : ", "Last modified time : ", "Size :", "Type:"};

// A selection that stays visible while the control has no focus.
void keepSelectionVisible(QWidget* w)
{
    QPalette pal = w->palette();
    // The active highlight colours are copied into the inactive group, so a selection looks the
    // same with or without focus.
    pal.setColor(QPalette::Inactive, QPalette::Highlight, pal.color(QPalette::Active, QPalette::Highlight));
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText, pal.color(QPalette::Active, QPalette::HighlightedText));
    w->setPalette(pal);
}

// The editor's font must cover Chinese text.
QFont editorFont()
{
    QFont f;
    // The families are tried in order, and later ones fill glyphs the first lacks.
    f.setFamilies(
        {QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"), QStringLiteral("DejaVu Sans")});
    // A pixel size, unlike a point size, does not change with the screen's DPI.
    f.setPixelSize(13);
    return f;
}

} // namespace

TForm_Main::TForm_Main(MainFormOptions options, QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("TForm_Main"));

    // 1. Controls and fields.
    m_web = options.webView ? std::move(options.webView) : std::make_unique<WebEngineView>();
    // A prompter and clock that were not injected are owned here. options is pointed at them, so
    // the code below reads options.* the same way in both cases.
    if (!options.prompter) {
        m_ownPrompter = std::make_unique<DialogPrompter>();
        options.prompter = m_ownPrompter.get();
    }
    if (!options.clock) {
        m_ownClock = std::make_unique<Clock>();
        options.clock = m_ownClock.get();
    }
    // m_state holds raw pointers only; the unique_ptr members keep these objects alive as long as
    // the window.
    m_pQ = std::make_unique<Dataset>();
    m_state.pQ = m_pQ.get();
    m_state.web = m_web.get();
    m_state.prompter = options.prompter;
    m_state.clock = options.clock;
    m_state.window = this;
    // m_state is filled before the controls are built, since buildControls reads m_state.clock for
    // the Search dialog's date. The TypingStore below comes after, because its predicate reads
    // m_lock, which buildControls creates.
    buildControls();
    // Typing is stored once it pauses, so that a crash loses little of it;
    // never into a locked archive.
    m_typingStore = new TypingStore(
        m_state, [this] { return !m_lock->locked(); }, this);
    // The pause is a user setting in milliseconds, with kDefaultStorePause when none is stored.
    m_typingStore->setPause(std::chrono::milliseconds(
        userSettings()
            ->value(QLatin1String(kStoreAfterPauseSetting), qint64(kDefaultStorePause.count()))
            .toLongLong()));
    // The capture entry gets two callbacks: one that adds a captured item by type code, and one
    // that completes a page for the node selected at that moment.
    m_capture = std::make_unique<CaptureEntry>(
        m_state, [this](qint32 code) { addCapturedItem(m_state, code); },
        [this] { completePage(m_state, nodeData(selectedNode(TreeView_Main))); });
    // If the user cancels the password, ensureOpen throws ActionError, so addNode is never reached
    // for a locked archive.
    m_newNode = std::make_unique<TNewNodeImpl>([this](const CaptureRequest& request) {
        m_lock->ensureOpen(); // a capture into a locked window waits for the password
        m_capture->addNode(request);
    });
    // A minimized window is restored first, since raising it alone would leave it out of sight.
    m_newNode->setRaise([this] {
        if (isMinimized())
            showNormal();
        raise();
        activateWindow();
    });
    // The path is computed on each call, because programFolder is set only later in this
    // constructor.
    m_newNode->setArchivePath(
        [this] { return QFileInfo(m_state.programFolder + QLatin1String(kArchiveFileName)).absoluteFilePath(); });

    // 2. The gauge lies over the status bar's second panel, hidden at start.
    placeGauge();
    // The gauge is placed first and then hidden, so its geometry is ready when it is shown.
    CGauge1->hide();
    // 3. No result panel at start.
    Splitter_Bottom->setSizes({1, 0});
    // 4. The text editor in front.
    viewSwitch(false);
    // 5. A blank page in the web view.
    m_web->navigate(QStringLiteral("about:blank"));

    // 7. Folders.
    m_state.programFolder = options.programFolder.isEmpty() ? QCoreApplication::applicationDirPath() + QLatin1Char('/')
                                                            : options.programFolder;
    // With no injected folder, a private temporary folder is made for this run.
    m_state.tempFolder = options.tempFolder.isEmpty() ? makePrivateFolder() : options.tempFolder;

    // 8. The archive. Without one the program ends: nothing added could be stored.
    if (!openArchiveAtStart(m_state)) {
        // The rest of the start (tree, capture, check) is skipped; m_quitAtStart records that the
        // window could not start.
        m_quitAtStart = true;
        return;
    }

    // 9. The whole catalog tree.
    m_state.deepestLevel = loadTree(TreeView_Main, *m_pQ);
    // The tree is loaded before the listener is attached, so a change notice always has a tree to
    // reload. SLOT requires archiveChangedElsewhere to be a slot.
    listenForArchiveChanges(this, SLOT(archiveChangedElsewhere(QString)));
    // The window, branches and item as the user left them.
    const TNodeData* last = nodeData(restoreControls(rememberedControls()));
    // Wrap is applied after the restore, which may have changed the wrap entry's tick.
    m_textTools->applyWordWrap();
    if (last) {
        try {
            // The remembered item may no longer show; the failure only goes to the status bar.
            showItem(m_state, last->ID, last->typeid_);
        } catch (const std::exception& e) {
            m_state.reportStatus(QString::fromLocal8Bit(e.what())); // it stays selected; the start goes on
        }
    }

    // 10. A capture string on the command line; a server switch is none.
    if (!options.captureString.isEmpty() && !options.captureString.contains(QLatin1String("/Automation"))
        && !isServerSwitch(options.captureString))
        handOverCapture(options.captureString);

    // 11. The check of the file runs beside the program, once the tree is there.
    // The search index is brought up to date once the check found the file
    // sound: nothing is written into a damaged one.
    startArchiveCheck(m_state, this, [this] { m_indexer->start(); });
}

TForm_Main::~TForm_Main()
{
    // The web view's widget lives in the content panel; drop it from there
    // before its owner goes, so it is deleted once.
    if (CppWebBrowser && m_web && CppWebBrowser == m_web->widget())
        CppWebBrowser->setParent(nullptr);
}

QMenu* TForm_Main::makeMenu(const char* name)
{
    // Every menu belongs to the window and carries an object name, so it can be found with
    // findChild.
    auto* menu = new QMenu(this);
    menu->setObjectName(QLatin1String(name));
    return menu;
}

// Adds an entry with an object name and connects it to a member slot with no arguments; the action
// is returned for callers that need it.
QAction* TForm_Main::addItem(QMenu* menu, const char* name, const QString& caption, void (TForm_Main::*slot)())
{
    QAction* action = menu->addAction(caption);
    action->setObjectName(QLatin1String(name));
    connect(action, &QAction::triggered, this, slot);
    return action;
}

QToolButton* TForm_Main::addToolButton(const char* name, const QString& hint, int icon, QMenu* menu)
{
    auto* button = new QToolButton(this);
    button->setObjectName(QLatin1String(name));
    button->setToolTip(hint);
    button->setAccessibleName(hint); // a screen reader reads the hint, as the icon says nothing
    button->setAutoRaise(true);
    button->setFixedSize(29, 28);
    button->setIconSize(QSize(22, 22));
    // icon is a QStyle::StandardPixmap value passed as an int.
    button->setIcon(style()->standardIcon(QStyle::StandardPixmap(icon)));
    if (menu) {
        // A click on the face opens the drop-down menu, like a click on the arrow.
        button->setMenu(menu);
        button->setPopupMode(QToolButton::InstantPopup);
        // Buttons with a menu are 9 pixels wider than plain ones (38 against 29), leaving room for
        // the arrow.
        button->setFixedSize(38, 28);
    }
    return button;
}

void TForm_Main::buildControls()
{
    setWindowTitle(QStringLiteral("Marmalon"));
    setGeometry(195, 127, 605, 403);

    // Menus.
    PopupMenu_Add = makeMenu("PopupMenu_Add");
    // The Add menu's three entries map to placements kLastChild, kAbove and kBelow through
    // addCommand.
    addItem(PopupMenu_Add, "MenuItem2", QStringLiteral("Add subitem"), &TForm_Main::MenuItem_AddSubClick);
    addItem(PopupMenu_Add, "MenuItem3", QStringLiteral("Add sibling above"), &TForm_Main::MenuItem_AddSibAbvClick);
    addItem(PopupMenu_Add, "MenuItem4", QStringLiteral("Add sibling below"), &TForm_Main::MenuItem_AddSibBlwClick);

    PopupMenu_Export = makeMenu("PopupMenu_Export");
    addItem(PopupMenu_Export, "MenuItem_Expthis", QStringLiteral("Export this item"),
            &TForm_Main::MenuItem_ExpthisClick);
    addItem(PopupMenu_Export, "MenuItem_ExpSub", QStringLiteral("Export this branch"),
            &TForm_Main::MenuItem_ExpSubClick);
    connect(PopupMenu_Export, &QMenu::aboutToShow, this, &TForm_Main::PopupMenu_ExportPopup);

    PopupMenu_Search = makeMenu("PopupMenu_Search");
    addItem(PopupMenu_Search, "MenuItem_FindAll", QStringLiteral("Find in the tree"),
            &TForm_Main::MenuItem_FindAllClick);
    addItem(PopupMenu_Search, "MenuItem_FindThis", QStringLiteral("Find in this branch"),
            &TForm_Main::MenuItem_FindThisClick);
    // The action is kept in m_state so code outside this class can reach it.
    m_state.findDocAction = addItem(PopupMenu_Search, "MenuItem_FindDoc", QStringLiteral("Find in this document"),
                                    &TForm_Main::MenuItem_FindDocClick);

    PopupMenu_FontTxt = makeMenu("PopupMenu_FontTxt");
    addItem(PopupMenu_FontTxt, "MenuItem_Style", QStringLiteral("Font..."), &TForm_Main::MenuItem_StyleClick);
    QAction* wrap = addItem(PopupMenu_FontTxt, "MenuItem_Wrap", QStringLiteral("Word Wrap"),
                            &TForm_Main::MenuItem_WrapClick);
    wrap->setCheckable(true);
    // Wrap starts ticked; restoreControls may change this before applyWordWrap reads it.
    wrap->setChecked(true);
    m_state.autoSaveAction = addItem(PopupMenu_FontTxt, "MenuItem_AutoSave", QStringLiteral("Autosave Text"),
                                     &TForm_Main::MenuItem_AutoSaveClick);
    m_state.autoSaveAction->setCheckable(true);
    // Autosave starts ticked; autosaveCheck reads this tick.
    m_state.autoSaveAction->setChecked(true);

    PopupMenu_Font = makeMenu("PopupMenu_Font");
    addItem(PopupMenu_Font, "MenuItem_ZoomIn", QStringLiteral("Font zoom out"), &TForm_Main::MenuItem_ZoomInClick);
    addItem(PopupMenu_Font, "MenuItem_ZoomOut", QStringLiteral("Font zoom in"), &TForm_Main::MenuItem_ZoomOutClick);

    PopupMenu_TreeView = makeMenu("PopupMenu_TreeView");
    addItem(PopupMenu_TreeView, "MenuItem_AddSub", QStringLiteral("Add subitem"), &TForm_Main::MenuItem_AddSubClick);
    addItem(PopupMenu_TreeView, "MenuItem_AddSibBlw", QStringLiteral("Add sibling below"),
            &TForm_Main::MenuItem_AddSibBlwClick);
    addItem(PopupMenu_TreeView, "MenuItem_AddSibAbv", QStringLiteral("Add sibling above"),
            &TForm_Main::MenuItem_AddSibAbvClick);
    PopupMenu_TreeView->addSeparator();
    addItem(PopupMenu_TreeView, "MenuItem_ExpItem", QStringLiteral("Export this item"),
            &TForm_Main::MenuItem_ExpthisClick);
    addItem(PopupMenu_TreeView, "MenuItem_ExpBranch", QStringLiteral("Export this branch"),
            &TForm_Main::MenuItem_ExpSubClick);
    PopupMenu_TreeView->addSeparator();
    addItem(PopupMenu_TreeView, "MenuItem_FindBranch", QStringLiteral("Find in this branch"),
            &TForm_Main::MenuItem_FindThisClick);
    PopupMenu_TreeView->addSeparator();
    addItem(PopupMenu_TreeView, "MenuItem_Del", QStringLiteral("Delete branch ..."), &TForm_Main::MenuItem_DelClick);
    PopupMenu_TreeView->addSeparator();
    QAction* rename = PopupMenu_TreeView->addAction(QStringLiteral("Rename"));
    rename->setObjectName(QStringLiteral("MenuItem_Rename"));
    rename->setShortcut(Qt::Key_F2); // shown beside the entry; the tree takes the key itself

    PopupMenu_AddItem = makeMenu("PopupMenu_AddItem");
    // The single entry of this menu adds the new item as a last child, through the same slot as
    // "Add subitem".
    addItem(PopupMenu_AddItem, "MenuItem_AddItem", QStringLiteral("Add an item"), &TForm_Main::MenuItem_AddSubClick);

    PopupMenu_Drag = makeMenu("PopupMenu_Drag");
    addItem(PopupMenu_Drag, "MenuItem_MoveSub", QStringLiteral("Subitem"), &TForm_Main::MenuItem_MoveSubClick);
    addItem(PopupMenu_Drag, "MenuItem_MoveAbv", QStringLiteral("Above"), &TForm_Main::MenuItem_MoveAbvClick);
    addItem(PopupMenu_Drag, "MenuItem_MoveBlw", QStringLiteral("Below"), &TForm_Main::MenuItem_MoveBlwClick);

    // Tool bar.
    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("ToolBar1"));
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setFixedHeight(30);
    // This stops the tool bar's own context menu.
    bar->setContextMenuPolicy(Qt::PreventContextMenu);
    addToolBar(Qt::TopToolBarArea, bar);
    // Tool buttons are made in the order they appear on the bar.
    ToolButton_Add = addToolButton("ToolButton_Add", QStringLiteral("Add a new item"), QStyle::SP_FileDialogNewFolder,
                                   PopupMenu_Add);
    ToolButton_Export = addToolButton("ToolButton_Export", QStringLiteral("Export to disk"),
                                      QStyle::SP_DialogSaveButton, PopupMenu_Export);
    ToolButton_Delete = addToolButton("ToolButton_Delete", QStringLiteral("Delete the branch"), QStyle::SP_TrashIcon,
                                      nullptr);
    ToolButton_Search = addToolButton("ToolButton_Search", QStringLiteral("Search"), QStyle::SP_FileDialogContentsView,
                                      PopupMenu_Search);
    ToolButton_Font = addToolButton("ToolButton_Font", QStringLiteral("Set the font style"),
                                    QStyle::SP_FileDialogDetailedView, PopupMenu_FontTxt);
    ToolButton_Print = addToolButton("ToolButton_Print", QStringLiteral("Print..."), QStyle::SP_DriveFDIcon, nullptr);
    ToolButton_Print->setIcon(printerIcon());
    ToolButton3 = addToolButton("ToolButton3", QStringLiteral("Exit..."), QStyle::SP_DialogCloseButton, nullptr);
    ToolButton_Set = addToolButton("ToolButton_Set", QStringLiteral("About..."), QStyle::SP_MessageBoxInformation,
                                   nullptr);
    // The lock is created before its button, which takes the lock's menu as its drop-down.
    m_lock = new ArchiveLock(m_state, this);
    ToolButton_Archive = addToolButton("ToolButton_Archive", QStringLiteral("Archive password and lock"),
                                       QStyle::SP_DriveHDIcon, m_lock->menu());
    for (QToolButton* b : {ToolButton_Add, ToolButton_Export, ToolButton_Delete, ToolButton_Search, ToolButton_Font,
                           ToolButton_Print, ToolButton3, ToolButton_Set, ToolButton_Archive})
        bar->addWidget(b);
    // The quick search, at the far end of the bar.
    auto* spacer = new QWidget(bar);
    // The expanding spacer pushes the quick search to the right end of the bar.
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bar->addWidget(spacer);
    Edit_QuickSearch = new QLineEdit(bar);
    Edit_QuickSearch->setObjectName(QStringLiteral("Edit_QuickSearch"));
    Edit_QuickSearch->setPlaceholderText(QStringLiteral("Quick search (Ctrl+K)"));
    Edit_QuickSearch->setClearButtonEnabled(true);
    Edit_QuickSearch->setMinimumWidth(220);
    bar->addWidget(Edit_QuickSearch);
    // The shortcut works anywhere in the window, since QShortcut defaults to window context.
    // selectAll lets new text replace the old query.
    auto* toSearch = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_K), this);
    connect(toSearch, &QShortcut::activated, this, [this] {
        Edit_QuickSearch->setFocus(Qt::ShortcutFocusReason);
        Edit_QuickSearch->selectAll();
    });
    // The plain buttons act on clicked, that is, on release over the button.
    connect(ToolButton_Delete, &QToolButton::clicked, this, &TForm_Main::MenuItem_DelClick);
    connect(ToolButton_Print, &QToolButton::clicked, this, &TForm_Main::ToolButton_PrintClick);
    connect(ToolButton3, &QToolButton::clicked, this, &TForm_Main::ToolButton_ExitClick);
    connect(ToolButton_Set, &QToolButton::clicked, this, &TForm_Main::ToolButton_SetClick);
    // The drop-down buttons connect to pressed because InstantPopup opens the menu on the press;
    // these slots are empty.
    connect(ToolButton_Add, &QToolButton::pressed, this, &TForm_Main::ToolButton_AddClick);
    connect(ToolButton_Export, &QToolButton::pressed, this, &TForm_Main::ToolButton_ExportClick);
    connect(ToolButton_Search, &QToolButton::pressed, this, &TForm_Main::ToolButton_SearchClick);
    connect(ToolButton_Font, &QToolButton::pressed, this, &TForm_Main::ToolButton_FontClick);
    m_state.fontButton = ToolButton_Font;
    m_state.fontTxtMenu = PopupMenu_FontTxt;
    m_state.fontMenu = PopupMenu_Font;

    // Status bar: four panels, the gauge over the second.
    StatusBar_Main = new QFrame(this);
    StatusBar_Main->setObjectName(QStringLiteral("StatusBar_Main"));
    // The bar is a plain QFrame holding labels, so it is given the status bar role for screen
    // readers.
    exposeAsStatusBar(StatusBar_Main);
    StatusBar_Main->setFixedHeight(19);
    auto* statusLayout = new QHBoxLayout(StatusBar_Main);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->setSpacing(0);
    QFont statusFont = StatusBar_Main->font();
    statusFont.setPixelSize(11);
    StatusBar_Main->setFont(statusFont);
    // The panel widths fit a full timestamp in a narrow 11-pixel font; a wider
    // font widens them in proportion, so "Created time : ..." is never cut.
    const QFontMetrics metrics(statusFont);
    // For example, if the sample text is 230 pixels wide, scale = (230 + 8) / 185 ≈ 1.29, and the
    // panels become 238, 270, 129 and at least 64 pixels wide. max keeps scale at 1 or more, so
    // the panels never shrink.
    const double scale = std::max(1.0,
                                  (metrics.horizontalAdvance(QStringLiteral("Created time : 0000-00-00 00:00:00")) + 8)
                                      / double(kPanelWidths[0]));
    for (int i = 0; i < 4; ++i) {
        auto* panel = new QLabel(QLatin1String(kPanelTexts[i]), StatusBar_Main);
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i + 1));
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Sunken);
        panel->setIndent(2);
        if (i < 3)
            panel->setFixedWidth(qRound(kPanelWidths[i] * scale));
        else
            panel->setMinimumWidth(qRound(kPanelWidths[i] * scale));
        // Only the last panel stretches, taking whatever width remains.
        statusLayout->addWidget(panel, i == 3 ? 1 : 0);
        // statusPanels[0] also carries lasting states (read-only, damaged) as its tooltip; [1] is
        // where the gauge sits.
        m_state.statusPanels[i] = panel;
    }
    // The gauge is a child of the status bar but not part of its layout; placeGauge positions it
    // by hand.
    CGauge1 = new QProgressBar(StatusBar_Main);
    CGauge1->setObjectName(QStringLiteral("CGauge1"));
    CGauge1->setRange(0, 100);
    CGauge1->setValue(0);
    CGauge1->setTextVisible(true);
    CGauge1->setAlignment(Qt::AlignCenter);
    // A style sheet gives the bar the same black-on-white look on every platform style.
    CGauge1->setStyleSheet(QStringLiteral("QProgressBar { border: 1px solid black; background: white; color: black; }"
                                          "QProgressBar::chunk { background: black; }"));
    m_state.gauge = CGauge1;

    // Client area: tree | content, result panel along the bottom.
    Panel_Back = new QWidget(this);
    Panel_Back->setObjectName(QStringLiteral("Panel_Back"));
    auto* backLayout = new QVBoxLayout(Panel_Back);
    backLayout->setContentsMargins(0, 0, 0, 0);
    backLayout->setSpacing(0);

    Splitter_Bottom = new QSplitter(Qt::Vertical, Panel_Back);
    Splitter_Bottom->setObjectName(QStringLiteral("Splitter_Bottom"));
    Splitter_Bottom->setHandleWidth(2);
    // Collapsible children let the result panel shrink to zero height.
    Splitter_Bottom->setChildrenCollapsible(true);
    auto* splitterTree = new QSplitter(Qt::Horizontal, Splitter_Bottom);
    splitterTree->setObjectName(QStringLiteral("Splitter_Tree"));
    splitterTree->setHandleWidth(3);

    TreeView_Main = new CatalogTree(splitterTree);
    TreeView_Main->setObjectName(QStringLiteral("TreeView_Main"));
    TreeView_Main->setHeaderHidden(true);
    TreeView_Main->setColumnCount(1);
    TreeView_Main->setIndentation(19);
    TreeView_Main->setIconSize(QSize(16, 16));
    TreeView_Main->setUniformRowHeights(true);
    // One node at a time; moves and deletions act on the selected node.
    TreeView_Main->setSelectionMode(QAbstractItemView::SingleSelection);
    // Labels are edited by F2 or the menu's "Rename", never by a slow second
    // click, which the user meant as a click into the item.
    TreeView_Main->setEditTriggers(QAbstractItemView::EditKeyPressed);
    // A press and a movement drag a node; the drop only opens the drag menu.
    TreeView_Main->setDragEnabled(true);
    TreeView_Main->setDragDropMode(QAbstractItemView::DragDrop);
    // A drag inside the tree moves by default; what happens at the drop is settled by the drag
    // menu.
    TreeView_Main->setDefaultDropAction(Qt::MoveAction);
    // Both menus of the tree are opened by the mouse handler.
    TreeView_Main->setContextMenuPolicy(Qt::PreventContextMenu);
    keepSelectionVisible(TreeView_Main);
    // Key presses reach eventFilter, which handles Enter and Delete for the tree.
    TreeView_Main->installEventFilter(this);
    // The first handler runs when a label edit starts, the second when it ends; the second may
    // rewrite the text that is kept.
    TreeView_Main->setRenameHandlers([this](QTreeWidgetItem* item) { TreeView_MainEditing(item); },
                                     [this](QTreeWidgetItem* item, QString& text) { TreeView_MainEdited(item, text); });
    connect(TreeView_Main, &CatalogTree::endDrag, this, &TForm_Main::TreeView_MainEndDrag);
    connect(TreeView_Main, &CatalogTree::mousePressed, this, &TForm_Main::TreeView_MainMouseDown);
    connect(TreeView_Main, &CatalogTree::editorKeyPress, this, &TForm_Main::TreeView_MainKeyDown);
    connect(rename, &QAction::triggered, TreeView_Main, &CatalogTree::renameCurrent);
    connect(TreeView_Main, &CatalogTree::filesDropped, this, [this](const QStringList& paths, const QPoint& point) {
        addDroppedPaths(m_state, TreeView_Main->itemAt(point), paths);
    });
    connect(TreeView_Main, &CatalogTree::currentSettled, this, [this](QTreeWidgetItem* node) {
        const TNodeData* rec = nodeData(node);
        // The item is shown only when the settled node is not the one already displayed, so
        // reselecting it does not reload.
        if (rec && rec->ID != m_state.currentItemId)
            showItem(m_state, rec->ID, rec->typeid_);
    });
    m_state.tree = TreeView_Main;

    Panel2 = new QStackedWidget(splitterTree);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    // The web view's widget is placed in the content stack; the destructor takes it out again.
    CppWebBrowser = m_web->widget();
    if (!CppWebBrowser)
        CppWebBrowser = new QWidget(Panel2); // a view without a widget (tests) still has its place
    CppWebBrowser->setObjectName(QStringLiteral("CppWebBrowser"));
    Memo_64k = new QPlainTextEdit(Panel2);
    Memo_64k->setObjectName(QStringLiteral("Memo_64k"));
    Memo = new QPlainTextEdit(Panel2);
    Memo->setObjectName(QStringLiteral("Memo"));
    // Both editors show both scroll bars at all times; key presses go to eventFilter for the text
    // tools.
    for (QPlainTextEdit* editor : {Memo, Memo_64k}) {
        editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        editor->setFont(editorFont());
        keepSelectionVisible(editor);
        editor->installEventFilter(this);
    }
    // Memo_64k never wraps; Memo wraps at the widget width until applyWordWrap sets it from the
    // Wrap entry.
    Memo_64k->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Stack order: the web view first, then Memo_64k, then Memo.
    Panel2->addWidget(CppWebBrowser);
    Panel2->addWidget(Memo_64k);
    Panel2->addWidget(Memo);
    m_state.memo = Memo;
    m_state.memo64k = Memo_64k;
    // An empty archive says how to begin, where the first item will show.
    QAbstractItemModel* treeModel = TreeView_Main->model();
    // The lambda captures the editor and the model rather than this. It is connected with Memo as
    // context, so it stops firing when Memo is gone.
    const auto emptyArchiveHint = [memo = Memo, treeModel] {
        memo->setPlaceholderText(treeModel->rowCount() == 0 ? QString::fromLatin1(kEmptyArchiveHint) : QString());
    };
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(treeModel, signal, Memo, emptyArchiveHint);
    connect(treeModel, &QAbstractItemModel::modelReset, Memo, emptyArchiveHint);
    // This runs once for the empty tree at construction; later loads and deletions update the hint
    // through the model's signals.
    emptyArchiveHint();
    m_state.contentStack = Panel2;
    splitterTree->addWidget(TreeView_Main);
    splitterTree->addWidget(Panel2);
    splitterTree->setStretchFactor(1, 1);
    // Start sizes of the tree and content columns; only the content column takes extra width.
    splitterTree->setSizes({209, 393});

    Panel_Bottom = new QWidget(Splitter_Bottom);
    Panel_Bottom->setObjectName(QStringLiteral("Panel_Bottom"));
    auto* bottomLayout = new QHBoxLayout(Panel_Bottom);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    bottomLayout->setSpacing(0);
    Panel1 = new QWidget(Panel_Bottom);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    // A 16-pixel strip down the left of the result panel holds its close button.
    Panel1->setFixedWidth(16);
    auto* stripLayout = new QVBoxLayout(Panel1);
    stripLayout->setContentsMargins(0, 0, 0, 0);
    SpeedButton1 = new QToolButton(Panel1);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setAutoRaise(true);
    SpeedButton1->setFixedSize(16, 16);
    SpeedButton1->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    stripLayout->addWidget(SpeedButton1);
    stripLayout->addStretch();
    connect(SpeedButton1, &QToolButton::clicked, this, &TForm_Main::SpeedButton1Click);
    ListView = new QTreeWidget(Panel_Bottom);
    ListView->setObjectName(QStringLiteral("ListView"));
    ListView->setRootIsDecorated(false);
    ListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView->setToolTip(QStringLiteral("Double click to show content"));
    ListView->setHeaderLabels({QStringLiteral("Title"), QStringLiteral("Created time"),
                               QStringLiteral("Last modified time"), QStringLiteral("Size (Byte)"),
                               QStringLiteral("Type")});
    // The ColParent column is titled "In".
    ListView->headerItem()->setText(ColParent, QStringLiteral("In"));
    // Only the first four columns get start widths; the others keep the header's default.
    const int listWidths[4] = {200, 120, 120, 80};
    for (int i = 0; i < 4; ++i)
        ListView->setColumnWidth(i, listWidths[i]);
    keepSelectionVisible(ListView);
    connect(ListView->header(), &QHeaderView::sectionClicked, this, &TForm_Main::ListViewColumnClick);
    // The lambda drops the item and column arguments, so the same slot also serves the quick
    // search's open request.
    connect(ListView, &QTreeWidget::itemDoubleClicked, this, [this] { ListViewDblClick(); });
    bottomLayout->addWidget(Panel1);
    bottomLayout->addWidget(ListView, 1);
    Splitter_Bottom->addWidget(splitterTree);
    Splitter_Bottom->addWidget(Panel_Bottom);
    // Only the top part grows with the window, so the result panel keeps its height.
    Splitter_Bottom->setStretchFactor(0, 1);

    backLayout->addWidget(Splitter_Bottom, 1);
    backLayout->addWidget(StatusBar_Main);
    setCentralWidget(Panel_Back);

    // Web view events.
    connect(m_web.get(), &WebView::progressChange, this, &TForm_Main::CppWebBrowserProgressChange);
    connect(m_web.get(), &WebView::documentComplete, this, &TForm_Main::CppWebBrowserDocumentComplete);
    // A file the web view cannot show is handed to an outside program.
    connect(m_web.get(), &WebView::cannotShow, this, [this](const QString& path) { showOutside(m_state, path); });
    connect(m_web.get(), &WebView::needsDisk, this,
            [this](const QString& main, const QHash<QString, QByteArray>& files) {
                showFilesOnDisk(m_state, main, files);
            });
    connect(m_web.get(), &WebView::outsideLinkClicked, this,
            [this](const QUrl& url) { openLinkOutside(m_state, url); });
    connect(m_web.get(), &WebView::webContentLeftOut, this,
            [this] { m_state.reportStatus(webContentLeftOutNotice()); });

    // The Search dialog keeps its settings and histories for the whole run.
    Form_Search = new TForm_Search(TreeView_Main, m_state.clock->now().date(), this);
    // The quick search and the full search share one result list and one SearchPanel.
    m_search = std::make_unique<SearchPanel>(m_state, *Form_Search, ListView, Splitter_Bottom);
    m_quickSearch = new QuickSearch(m_state, Edit_QuickSearch, ListView, *m_search, this);
    connect(m_quickSearch, &QuickSearch::openRequested, this, &TForm_Main::ListViewDblClick);
    // The indexer is created here and started only once the file check finds the archive sound.
    m_indexer = new SearchIndexer(m_state, this);

    // Font, wrap, find, zoom and print; the find dialog lives as long as the window.
    m_textTools = std::make_unique<TextTools>(m_state, wrap);
    // The Find dialog's find signal goes to findNext.
    connect(m_textTools->findDialog(), &TFindDialog::find, this, &TForm_Main::FindDialog1Find);
    addWindowKeys();

    // Around a lock, what the window shows is saved and emptied, then restored once the tree is
    // back.
    connect(m_lock, &ArchiveLock::locking, this, &TForm_Main::forgetShownContent);
    connect(m_lock, &ArchiveLock::unlocked, this, &TForm_Main::restoreAfterUnlock);
}

void TForm_Main::forgetShownContent()
{
    // What comes back after the unlock (open branches, selected item, the
    // Search dialog's recent texts) goes to the user's settings first, as at
    // the close.
    rememberLayout();
    // Each search forgets its texts and results, so none of the archive's content stays on screen
    // while it is locked.
    m_quickSearch->forget();
    m_search->forget();
    Form_Search->forget();
    TFindDialog* find = m_textTools->findDialog();
    find->hide();
    find->Edit_FindText->setText(QString());
    // Both stay disabled until restoreAfterUnlock, since no search can run on a closed archive.
    for (QWidget* w : std::initializer_list<QWidget*> {Edit_QuickSearch, ListView})
        w->setEnabled(false);
}

void TForm_Main::restoreAfterUnlock()
{
    for (QWidget* w : std::initializer_list<QWidget*> {Edit_QuickSearch, ListView})
        w->setEnabled(true);
    // Only the tree, the two recent-text lists and the archive path are filled; the window,
    // splitter, editors and wrap entry are left as they are.
    RememberedControls c;
    c.tree = TreeView_Main;
    c.recent[0] = Form_Search->ComboBox_Title;
    c.recent[1] = Form_Search->ComboBox_Body;
    c.archivePath = m_state.programFolder + QLatin1String(kArchiveFileName);
    if (const TNodeData* last = nodeData(restoreControls(c))) {
        try {
            showItem(m_state, last->ID, last->typeid_);
        } catch (const std::exception& e) {
            m_state.reportStatus(QString::fromLocal8Bit(e.what())); // it stays selected
        }
    }
}

void TForm_Main::addWindowKeys()
{
    // slot may be any callable; each key becomes an action on the window.
    const auto key = [this](const char* name, QKeySequence::StandardKey keys, auto slot) {
        auto* action = new QAction(this);
        action->setObjectName(QLatin1String(name));
        action->setShortcut(keys);
        // WindowShortcut makes the key work while any widget in this window has focus.
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
        connect(action, &QAction::triggered, this, slot);
    };
    // The standard keys follow the platform; for example, New is Ctrl+N on most desktops.
    key("Action_NewText", QKeySequence::New, [this] { newTextCommand(); });
    key("Action_StoreText", QKeySequence::Save, [this] { storeEditedText(m_state); });
    key("Action_Print", QKeySequence::Print, [this] { ToolButton_PrintClick(); });
}

// Ctrl+N: a new text document as the sibling below the selected item, as the
// New Item dialog's first choice makes it.
void TForm_Main::newTextCommand()
{
    // Typed text is stored before the new item replaces the editor's content.
    autosaveCheck(m_state);
    NewItemResult choice;
    choice.typeCode = kTypeNewText;
    // Unlike addCommand, this discards addOperation's failure text.
    addOperation(selectedNode(TreeView_Main), kBelow, applyNewItemChoice(m_state, choice), true);
}

void TForm_Main::placeGauge()
{
    // For example, with panels of 185 and 210 pixels the gauge spans x 186 to 394 and y 2 to 18 in
    // a 19-pixel bar with no frame.
    QLabel* second = m_state.statusPanels[1];
    CGauge1->setGeometry(m_state.statusPanels[0]->width() + 1, 2, second->width() - 2,
                         StatusBar_Main->contentsRect().height() - 3);
}

void TForm_Main::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    // The gauge sits outside any layout, so it is placed again after each resize.
    placeGauge();
}

void TForm_Main::viewSwitch(bool showWeb)
{
    // The name is qualified to call the free function rather than this member again.
    tallowmere::viewSwitch(m_state, showWeb);
}

void TForm_Main::handOverCapture(const QString& captureString)
{
    // Only ActionError becomes a refusal; any other exception leaves this method.
    try {
        m_capture->commandLine(captureString);
    } catch (const ActionError& e) {
        m_state.prompter->refuse(this, e.message());
    }
}

bool TForm_Main::claimAutomationService()
{
    // claim reports whether this window took the automation service.
    return m_newNode->claim();
}

bool TForm_Main::eventFilter(QObject* watched, QEvent* event)
{
    // The events are only watched here; the base call's result is returned, so each widget still
    // handles the key itself.
    if (watched == TreeView_Main && event->type() == QEvent::KeyPress)
        TreeView_MainKeyDown(static_cast<QKeyEvent*>(event));
    else if ((watched == Memo || watched == Memo_64k) && event->type() == QEvent::KeyPress)
        Memo_64kKeyPress(static_cast<QKeyEvent*>(event));
    return QMainWindow::eventFilter(watched, event);
}

void TForm_Main::closeEvent(QCloseEvent* event)
{
    // approveClose may postpone the close and call close() again later. m_closing makes the second
    // pass skip both the approval and FormClose.
    if (!m_closing && !m_newNode->approveClose(*m_state.prompter, this, [this] { close(); })) {
        event->ignore();
        return;
    }
    if (!m_closing) {
        m_closing = true;
        FormClose();
    }
    event->accept();
}

RememberedControls TForm_Main::rememberedControls()
{
    RememberedControls c;
    c.window = this;
    // The splitter and the Wrap action are found by object name, since no member points to them.
    c.treeSplitter = findChild<QSplitter*>(QStringLiteral("Splitter_Tree"));
    c.tree = TreeView_Main;
    c.editors[0] = Memo;
    c.editors[1] = Memo_64k;
    c.wrap = findChild<QAction*>(QStringLiteral("MenuItem_Wrap"));
    c.recent[0] = Form_Search->ComboBox_Title;
    c.recent[1] = Form_Search->ComboBox_Body;
    c.archivePath = m_state.programFolder + QLatin1String(kArchiveFileName);
    return c;
}

void TForm_Main::rememberLayout()
{
    // Nothing is saved while the archive is closed, for example when locked; forgetShownContent
    // has already saved the layout before the lock.
    if (m_state.archiveOpen)
        rememberControls(rememberedControls());
}

void TForm_Main::FormClose()
{
    rememberLayout();
    // The automation service is released before the exit tasks, which can take time.
    m_newNode->release();
    autosaveCheck(m_state);
    // Exit tasks are skipped when the archive is closed, read-only or damaged.
    if (!exitTasksMayWrite(m_state))
        return;
    // Orphans are cleaned first. Compaction then runs only if a branch was deleted in this run or
    // an earlier exit left it due.
    cleanUpOrphans(*m_pQ);
    // A compaction stopped at an earlier exit is still due.
    if (!m_state.branchDeleted && !compactionDue(m_state.programFolder))
        return;
    // A command still writing the old file would lose its work when the file
    // is swapped: the compaction is left for the next exit then.
    if (m_state.archiveUse && !m_state.archiveUse->takeAlone(kAloneWaitMs)) {
        // The empty marker file keeps the compaction due, so the next exit tries again.
        QFile due(m_state.programFolder + QLatin1String(kCompactionDue));
        due.open(QIODevice::WriteOnly);
        return;
    }
    // No connection may stay open while the file is swapped.
    m_state.pQ = nullptr;
    // The dataset is destroyed, closing its connection, before compactAtExit swaps the file;
    // m_state.pQ is nulled first so nothing can use the freed dataset.
    m_pQ.reset();
    compactAtExit(m_state.programFolder, m_state.progress);
}

void TForm_Main::archiveChangedElsewhere(const QString& archivePath)
{
    // Notices for other files are ignored. Canonical paths compare the resolved files, so a
    // relative path or a symbolic link still matches.
    if (!m_pQ || !m_pQ->connection()
        || QFileInfo(archivePath).canonicalFilePath() != QFileInfo(m_pQ->connection()->path()).canonicalFilePath())
        return;
    // An operation waiting for an answer, a dialog, a page being saved, a
    // label being edited or long work that keeps the events going (an import
    // adding below its nodes) holds nodes of the tree: the reload waits for
    // the main loop itself.
    if (longWorkRunning() || QThread::currentThread()->loopLevel() > 1 || QApplication::activeModalWidget()
        || QApplication::activePopupWidget() || TreeView_Main->labelEditing()) {
        // The check repeats every 200 ms until the main loop is free, then reloads once.
        QTimer::singleShot(200, this, [this, archivePath] { archiveChangedElsewhere(archivePath); });
        return;
    }
    // reloadTree returns the new deepest level, as loadTree does.
    m_state.deepestLevel = reloadTree(TreeView_Main, *m_pQ);
}

void TForm_Main::MenuItem_AddSubClick()
{
    addCommand(kLastChild);
}
void TForm_Main::MenuItem_AddSibAbvClick()
{
    addCommand(kAbove);
}
void TForm_Main::MenuItem_AddSibBlwClick()
{
    addCommand(kBelow);
}

void TForm_Main::addCommand(int placement)
{
    // Made before the dialog, which may replace the editor's text.
    autosaveCheck(m_state);
    // newItemFlow returns the type code chosen in the New Item dialog.
    const int code = newItemFlow(m_state);
    // An import that stopped short says why, beyond the status bar's line.
    if (const QString failure = addOperation(selectedNode(TreeView_Main), placement, code, true); !failure.isEmpty())
        m_state.prompter->error(this, failure);
}

QString TForm_Main::addOperation(QTreeWidgetItem* reference, int placement, int code, bool autosaveMade)
{
    ImportSummary imported;
    // true tells the add that the autosave was already made by the caller.
    addItemOrDirectory(m_state, reference, placement, code, autosaveMade, &imported);
    // The result is empty on success; otherwise it summarizes the import with its failure.
    return imported.failure.isEmpty() ? QString() : importSummaryText(imported, QString());
}

// Drop-down buttons: the menu opens by itself on a press of the face.
void TForm_Main::ToolButton_AddClick() { }
void TForm_Main::ToolButton_ExportClick() { }
void TForm_Main::ToolButton_SearchClick() { }
void TForm_Main::ToolButton_FontClick() { }

void TForm_Main::ToolButton_ExitClick()
{
    // Closing runs closeEvent, so the approval and exit tasks still apply.
    if (m_state.prompter->confirm(this, QStringLiteral("Sure to quit?")))
        close();
}

void TForm_Main::ToolButton_SetClick()
{
    // The dialog lives on the stack and exec blocks until OK or close.
    TForm_ImportD about(this);
    about.exec();
}

void TForm_Main::PopupMenu_ExportPopup()
{
    // This is checked each time the menu opens, so the entries follow the current selection.
    const bool selected = selectedNode(TreeView_Main) != nullptr;
    for (QAction* a : PopupMenu_Export->actions())
        a->setEnabled(selected);
}

// Operations that their own subsystems fill in.
void TForm_Main::ToolButton_PrintClick()
{
    m_textTools->print();
}
void TForm_Main::MenuItem_ExpthisClick()
{
    exportItem(m_state, selectedNode(TreeView_Main));
}
void TForm_Main::MenuItem_ExpSubClick()
{
    exportBranch(m_state, selectedNode(TreeView_Main));
}
void TForm_Main::MenuItem_FindAllClick()
{
    m_search->runSearch(kScopeTree);
}
void TForm_Main::MenuItem_FindThisClick()
{
    m_search->runSearch(kScopeBranch);
}
void TForm_Main::MenuItem_FindDocClick()
{
    m_textTools->findInDocument();
}
void TForm_Main::MenuItem_StyleClick()
{
    m_textTools->chooseFont();
}
void TForm_Main::MenuItem_WrapClick()
{
    m_textTools->applyWordWrap();
}
// The entry flips its own tick when chosen; the autosave check reads the tick.
void TForm_Main::MenuItem_AutoSaveClick() { }
void TForm_Main::MenuItem_ZoomInClick()
{
    m_textTools->zoomStep(-1);
}
void TForm_Main::MenuItem_ZoomOutClick()
{
    m_textTools->zoomStep(+1);
}
void TForm_Main::MenuItem_DelClick()
{
    DeletionNotes notes;
    // When the deletion is declined or nothing is deleted, the view is left unchanged.
    if (!deleteCommand(m_state, &notes))
        return;
    // showAfterDeletion picks the next item to show once the branch is gone.
    showAfterDeletion(m_state);
    // Said after the next item's details, which take the same panel.
    if (notes.contentKept)
        m_state.reportStatus(kContentKeptText);
}
void TForm_Main::MenuItem_MoveSubClick()
{
    // The moved node is the selected one; the target is the node the drag ended on, as the tree
    // recorded it.
    moveNode(m_state, selectedNode(TreeView_Main), TreeView_Main->moveTarget(), kLastChild);
}
void TForm_Main::MenuItem_MoveAbvClick()
{
    moveNode(m_state, selectedNode(TreeView_Main), TreeView_Main->moveTarget(), kAbove);
}
void TForm_Main::MenuItem_MoveBlwClick()
{
    moveNode(m_state, selectedNode(TreeView_Main), TreeView_Main->moveTarget(), kBelow);
}
void TForm_Main::TreeView_MainEditing(QTreeWidgetItem*)
{
    beginRename(*TreeView_Main);
}
void TForm_Main::TreeView_MainEdited(QTreeWidgetItem* item, QString& text)
{
    // The label takes whatever finishRename returns, which may differ from what was typed.
    text = finishRename(m_state, *TreeView_Main, item, text);
}
void TForm_Main::TreeView_MainMouseDown(Qt::MouseButton button, const QPoint& point)
{
    const TreeMenus menus {PopupMenu_TreeView, PopupMenu_AddItem, PopupMenu_Drag};
    // treeMouseDown returns the node to show, or null when the click needs no display.
    if (const TNodeData* rec = nodeData(treeMouseDown(m_state, menus, button, point)))
        showItem(m_state, rec->ID, rec->typeid_);
}
void TForm_Main::TreeView_MainEndDrag(const QPoint& point)
{
    const TreeMenus menus {PopupMenu_TreeView, PopupMenu_AddItem, PopupMenu_Drag};
    // The drop only opens the drag menu; the move happens in the MenuItem_Move* slots.
    treeEndDrag(m_state, *TreeView_Main, menus, point);
}
void TForm_Main::TreeView_MainKeyDown(QKeyEvent* event)
{
    const int key = event->key();
    // Enter shows the current item even when it is already on display.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (const TNodeData* rec = nodeData(TreeView_Main->currentItem()))
            showItem(m_state, rec->ID, rec->typeid_);
    } else if (key == Qt::Key_Delete) {
        // While a label is edited, Delete only edits its text.
        if (!TreeView_Main->labelEditing())
            MenuItem_DelClick();
    }
}
void TForm_Main::Memo_64kKeyPress(QKeyEvent* event)
{
    // Each key typed in either editor is passed to the text tools.
    m_textTools->keyTyped(*event);
}
void TForm_Main::ListViewColumnClick(int column)
{
    m_search->sortBy(column);
}
void TForm_Main::ListViewDblClick()
{
    ResultLine line;
    // openSelected fills line; false means there is no selected result to open.
    if (!m_search->openSelected(line))
        return;
    showItem(m_state, line.id, line.typeId);
}
void TForm_Main::SpeedButton1Click()
{
    m_search->closePanel();
}
void TForm_Main::CppWebBrowserProgressChange(int progress, int maximum)
{
    // progressDisplay maps the web view's progress and maximum onto the gauge's 0 to 100 range.
    progressDisplay(CGauge1, progress, maximum);
}
void TForm_Main::CppWebBrowserDocumentComplete(const QString&, bool)
{
    // The URL and flag are unused; the capture entry alone decides what a finished page means.
    m_capture->documentComplete();
}
void TForm_Main::FindDialog1Find()
{
    // Each Find press searches on from the current position through the text tools.
    m_textTools->findNext();
}

} // namespace tallowmere
