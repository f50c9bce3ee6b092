#pragma once
// Export of an item to a file the user names, and of a branch into a folder
// tree: pages with their companion folders, text items as text files. Titles
// become file and folder names made safe, so nothing is written outside the
// chosen file's or folder's place. The archive is only read.

#include <QString>

#include <vector>

class QIODevice;
class QTreeWidgetItem;

namespace tallowmere {

struct MainState;

// "Export this item": text items and stored files through the save dialog,
// stored web content (codes 5 to 15) through the web view's own save, with
// the item on display first so that its own page is saved. A chosen file that
// exists is replaced only when the user says so (No opens the dialog again). A
// file that cannot be written is named in an error message.
void exportItem(MainState& state, QTreeWidgetItem* node);

// "Export this branch": the folder chooser, then the item and everything
// below it into a new folder named by its title inside the chosen folder.
// When files of the names it writes are there already, asks once how many
// would be replaced, with "Replace", "Keep both" (distinct names) and
// "Cancel" (nothing written). Stops at a file that cannot be written, with an
// error message naming it; what was written up to then stays.
void exportBranch(MainState& state, QTreeWidgetItem* node);

// The save dialog's filter for an item of this code with this stored
// extension: "Text files|*.txt|All files|*.*" for text, else one entry for the
// extension ("pdf files|*.pdf") and "All files|*.*".
QString exportFilter(int code, const QString& storedExt);

// The save dialog's filter for a stored web page: the kind the item holds
// first, so that a web archive is offered as ".mht" before a complete page.
QString pageExportFilter(bool webArchive);

// The name a file of an exported item gets: its title made safe, with ext
// added when the title has no extension of its own.
QString exportFileName(const QString& title, const QString& ext);

// The folder a branch gets: its title made safe, without its extension
// ("Node.js Guide" gives "Node").
QString branchFolderName(const QString& title);

// Writes an item's stored content to target (created or replaced): a text
// item's text (when target cannot be opened, target + "1" instead), any
// other item's bytes with its companion files beside it when it has any.
// Throws std::runtime_error naming the file that could not be written.
void writeItemToFile(MainState& state, QTreeWidgetItem* node, const QString& target);

// Writes an item's stored content alone to out, as writeItemToFile writes it
// to its file (a text item's text, any other item's bytes), companion files
// left out. Throws std::runtime_error when the item cannot be read or out
// not written.
void writeItemContent(MainState& state, QTreeWidgetItem* node, QIODevice& out);

// What an export does with files of the names it writes that are already in
// the chosen folder: replace them, or keep them and write its own under
// distinct names ("Twin (2).txt"). Folders of the same names are reused
// either way; a file or folder is never replaced by the other kind.
enum class ExistingFiles { Replace, KeepBoth };

// An export worked out before anything is written: every folder to make and
// every file to write, in tree order, each with a name of its own (the second
// and later of items titled alike get "Twin (2).txt", "Twin (3).txt", ...,
// folders alike, a page's companion folder following its page's name).
struct ExportPlan {
    struct Step {
        QTreeWidgetItem* node = nullptr;
        QString path;          // the folder, or the item's file
        bool folder = false;   // a folder to make (an existing one is reused)
        bool endsItem = false; // the last step of its item
    };
    std::vector<Step> steps;
    QString top;      // the branch's own folder, or the single item's file
    int existing = 0; // files already there that the plan replaces (with Replace)
    int renamed = 0;  // items named apart from files already there (with KeepBoth)
    qint64 totalItems = 0;
    qint64 totalBytes = 0;
};

// Plans writing node into folder: as a branch (a folder named by its title
// holding its content and everything below it, as "Export this branch"
// writes it), else as one file named by its title with its stored extension
// when the title has none. The branch is walked without recursion, however
// deep. A plan with a path longer than the file system takes is refused
// before anything is written (ActionError naming the item), so such an export
// writes nothing at all rather than part of the branch.
ExportPlan planExport(MainState& state, QTreeWidgetItem* node, const QString& folder, bool asBranch,
                      ExistingFiles existing);

// Writes what plan holds. Throws like writeItemToFile; what was written up to
// the failure stays, each file whole.
void writeExport(MainState& state, const ExportPlan& plan);

} // namespace tallowmere
