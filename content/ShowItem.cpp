#include "content/ShowItem.h"

#include "catalog/NodeData.h"
#include "common/DisplayText.h"
#include "common/ActionError.h"
#include "common/MainState.h"
#include "common/PrivateFolder.h"
#include "common/WaitCursor.h"
#include "content/SafeFileName.h"
#include "content/SizeText.h"
#include "content/StoreContent.h"
#include "content/ViewSwitch.h"
#include "content/WebView.h"
#include "store/Archive.h"
#include "store/Clock.h"
#include "store/EngineError.h"
#include "store/ArchiveKey.h"
#include "store/Statements.h"
#include "store/TypeCode.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>
#include <QHash>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTreeWidget>

#include <algorithm>
#include <new>
#include <stdexcept>

namespace tallowmere {

namespace {

QString field(Dataset& ds, const char* name)
{
    return ds.fieldByName(QLatin1String(name)).asString();
}

void showText(MainState& state, const QString& text)
{
    bool inFallback = false;
    try {
        state.memo->setPlainText(text);
    } catch (const std::bad_alloc&) {
        if (!state.memo64k)
            throw;
        state.memo64k->setPlainText(text);
        inFallback = true;
    }
    viewSwitch(state, false);
    if (inFallback && state.contentStack)
        state.contentStack->setCurrentWidget(state.memo64k);
    // Loading a text is no edit.
    if (state.memo->document()->isModified() && state.autoSaveAction && state.autoSaveAction->isChecked()) {
        state.memo->document()->setModified(false);
        if (TNodeData* rec = nodeData(state.tree ? state.tree->currentItem() : nullptr)) {
            rec->SizeByte = state.pendingSize;
            rec->ModifyTime = state.clock ? state.clock->timestamp() : Clock().timestamp();
        }
    }
}

// A new private file (mode 0600) at path, open for writing; a link or
// anything else found there is replaced, never written through. Fails as the
// engine does for a value it cannot write out.
void openForShow(QFile& file, const QString& path)
{
    QString reason;
    if (!openPrivateFile(file, path, &reason))
        throw EngineError(QStringLiteral("cannot write %1: %2").arg(path, reason));
}

void finishShownFile(QFile& file, const QString& path)
{
    if (!file.flush())
        throw EngineError(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
}

// A column's bytes into a new private file at path.
void writePrivateFile(const Field& field, const QString& path)
{
    QFile file;
    openForShow(file, path);
    field.saveToStream(file);
    finishShownFile(file, path);
}

QByteArray bytesOf(const Field& field)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    field.saveToStream(buffer);
    buffer.close();
    return bytes;
}

// The item's file name in the private folder: its title made safe. A title
// without the item's extension (a captured page's title) gets it, so the web
// view knows what it opens: an archive named only by its title would show as
// plain text.
QString shownFileName(const QString& title, const QString& ext)
{
    QString name = safeFileName(title);
    if (ext.startsWith(u'.') && !ext.contains(u'/') && !name.endsWith(ext, Qt::CaseInsensitive))
        name = safeFileName(name + ext);
    return name;
}

// Runs the query of the current item's companion files on pQ; true when it has any.
bool companionFilesQueried(MainState& state, const QString& title)
{
    if (!runQuery(*state.pQ, stmt::selectFileBlocks(state.currentItemId)))
        throw ActionError(QStringLiteral("The companion files of \"%1\" could not be read.").arg(displayTitle(title)));
    return !state.pQ->eof();
}

bool isSingleFileArchive(const QString& name)
{
    return name.endsWith(QLatin1String(".mht"), Qt::CaseInsensitive)
        || name.endsWith(QLatin1String(".mhtml"), Qt::CaseInsensitive);
}

// The plain copies of an archive with a password of its own that the engine
// is loading: the engine takes a file's type from the name it finally
// resolves to, which a memory file's link does not give, and renders a
// single-file web archive only when typed as one. Once loaded, each gives way
// to a link to a memory file, which a save of the page still reads.
struct PlainWhileLoading {
    QPointer<QObject> watch; // lives until the load has ended
    QStringList paths;
};

PlainWhileLoading& plainWhileLoading()
{
    static PlainWhileLoading pending;
    return pending;
}

// An archive with a password of its own shows no item through a plain copy
// on disk: its file and companion files are handed to the web view in memory.
void showFromMemory(MainState& state, const QString& title, const QString& name, int code)
{
    Dataset& pQ = *state.pQ;
    QHash<QString, QByteArray> files;
    files.insert(name, bytesOf(pQ.fieldByName(QStringLiteral("content"))));
    const QString folder = companionFolder(name, code);
    if (!folder.isEmpty()) {
        if (companionFilesQueried(state, title)) {
            while (!pQ.eof()) {
                files.insert(folder + u'/' + safeFileName(field(pQ, "Thefilename")),
                             bytesOf(pQ.fieldByName(QStringLiteral("block"))));
                pQ.next();
            }
        }
        pQ.close();
    }
    // The engine renders a single-file web archive only from a file (served
    // from memory it downloads it): it goes there at once, not after the
    // engine has turned it down.
    if (isSingleFileArchive(name))
        showFilesOnDisk(state, name, files);
    else
        state.web->showFiles(name, files);
}

// Writes the item's content to the temporary folder under its title, with its
// companion folder beside it when it has files, and opens it in the web view.
void showAsFile(MainState& state, const QString& title, const QString& ext, int code)
{
    const QString name = shownFileName(title, ext);
    if (sessionKey().isOwn()) {
        showFromMemory(state, title, name, code);
        return;
    }
    if (state.tempFolder.isEmpty())
        throw ActionError(QStringLiteral("There is no temporary folder to show the item in."));
    Dataset& pQ = *state.pQ;
    const QString path = QDir(state.tempFolder).absolutePath() + u'/' + name;
    writePrivateFile(pQ.fieldByName(QStringLiteral("content")), path);

    const QString folder = companionFolder(path, code);
    if (!folder.isEmpty()) {
        if (companionFilesQueried(state, title)) {
            // An existing folder of ours is fine; a link planted there is not followed.
            if (!makePrivateSubfolder(folder))
                throw ActionError(QStringLiteral("The folder \"%1\" could not be made.").arg(folder));
            while (!pQ.eof()) {
                writePrivateFile(pQ.fieldByName(QStringLiteral("block")),
                                 folder + u'/' + safeFileName(field(pQ, "Thefilename")));
                pQ.next();
            }
        }
        pQ.close();
    }
    state.web->navigate(path);
}

} // namespace

void showDetails(MainState& state, const QString& created, const QString& modified, qint64 size, const QString& ext)
{
    const QString texts[4] = {
        QStringLiteral("Created time : ") + created,
        QStringLiteral("Last modified time : ") + modified,
        QStringLiteral("Size : ") + sizeText(size),
        QStringLiteral("Type : ") + ext,
    };
    for (int i = 0; i < 4; ++i) {
        if (state.statusPanels[i]) {
            state.statusPanels[i]->setText(texts[i]);
            state.statusPanels[i]->setToolTip(QString());
        }
    }
}

void clearDetails(MainState& state)
{
    const QString captions[4] = {QStringLiteral("Created time : "), QStringLiteral("Last modified time : "),
                                 QStringLiteral("Size : "), QStringLiteral("Type : ")};
    for (int i = 0; i < 4; ++i) {
        if (state.statusPanels[i]) {
            state.statusPanels[i]->setText(captions[i]);
            state.statusPanels[i]->setToolTip(QString());
        }
    }
}

void showItem(MainState& state, const QString& id, const QString& code)
{
    WaitCursor hourglass;
    // An edited text that could not be stored stays in the editor, and the
    // status bar says why, rather than being replaced by the next item.
    if (!autosaveCheck(state))
        return;
    state.currentItemId = id;
    // The files of the item shown before are let go.
    dropShownFiles();

    if (!state.pQ || !runQuery(*state.pQ, stmt::selectToShow(id)))
        throw ActionError(QStringLiteral("The archive could not be read."));
    Dataset& pQ = *state.pQ;
    if (pQ.eof())
        throw ActionError(QStringLiteral("The item %1 is not in the archive.").arg(id));

    showDetails(state, field(pQ, "createtime"), field(pQ, "modifytime"),
                pQ.fieldByName(QStringLiteral("sizebyte")).asInteger(), field(pQ, "extname"));
    state.pendingSize = pQ.fieldByName(QStringLiteral("sizebyte")).asInteger();
    viewSwitch(state, true);

    const int typeCode = toIntOr0(code);
    if (typeCode == kTypePage || typeCode == kTypeCapturedPage) {
        QByteArray document;
        QBuffer buffer(&document);
        buffer.open(QIODevice::WriteOnly);
        pQ.fieldByName(QStringLiteral("content")).saveToStream(buffer);
        buffer.close();
        pQ.close();
        state.web->loadDocument(document);
    } else if (typeCode == kTypeText) {
        const QString text = field(pQ, "plaintext");
        pQ.close();
        showText(state, text);
    } else {
        showAsFile(state, field(pQ, "title"), field(pQ, "extname"), typeCode);
    }
}

void showFilesOnDisk(MainState& state, const QString& main, const QHash<QString, QByteArray>& files)
{
    if (!state.web)
        return;
    const QString base = QDir(state.tempFolder).absolutePath() + u'/';
    // A single-file web archive of an archive with a password of its own
    // lies there in plain text only while the engine loads it. Other files
    // stay: the desktop's programs open them in their own time, by a path
    // they resolve (which a link to a memory file would not survive).
    const bool plainWhileLoaded = sessionKey().isOwn() && isSingleFileArchive(main);
    try {
        if (state.tempFolder.isEmpty())
            throw ActionError(QStringLiteral("there is no private folder to write it to"));
        for (auto it = files.constBegin(); it != files.constEnd(); ++it) {
            const QString path = base + it.key();
            const int slash = it.key().indexOf(u'/');
            if (slash > 0 && !makePrivateSubfolder(base + it.key().left(slash)))
                throw ActionError(
                    QStringLiteral("the folder \"%1\" could not be made").arg(base + it.key().left(slash)));
            QFile file;
            openForShow(file, path);
            if (file.write(it.value()) != it.value().size())
                throw EngineError(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
            finishShownFile(file, path);
            if (plainWhileLoaded)
                plainWhileLoading().paths << path;
        }
    } catch (const std::runtime_error& e) { // ActionError, EngineError
        dropShownFiles();
        state.reportStatus(
            QStringLiteral("\"%1\" could not be shown: %2.").arg(main, QString::fromStdString(e.what())));
        return;
    }
    if (plainWhileLoaded) {
        PlainWhileLoading& pending = plainWhileLoading();
        pending.watch = new QObject(state.web);
        const QString shown = base + main;
        QObject::connect(state.web, &WebView::documentComplete, pending.watch,
                         [&state, base, files, shown](const QString& address) {
                             PlainWhileLoading& pending = plainWhileLoading();
                             if (QUrl(address).toLocalFile() != shown || pending.paths.isEmpty())
                                 return;
                             pending.watch->deleteLater();
                             pending.paths.clear();
                             QString failure;
                             for (auto it = files.constBegin(); it != files.constEnd(); ++it) {
                                 QString reason;
                                 if (!linkMemoryFile(base + it.key(), it.value(), &reason)) {
                                     QFile::remove(base + it.key());
                                     failure = reason;
                                 }
                             }
                             if (!failure.isEmpty())
                                 state.reportStatus(QStringLiteral("\"%1\" is shown; its copy in memory could not be "
                                                                   "made (%2), so it cannot be saved from the view.")
                                                        .arg(QFileInfo(shown).fileName(), failure));
                         });
    }
    state.web->navigate(base + main);
    if (plainWhileLoaded)
        state.reportStatus(QStringLiteral("\"%1\" is shown from a copy in memory; the web view reads it from a plain "
                                          "copy in the private folder while it loads.")
                               .arg(main));
    else
        state.reportStatus(QStringLiteral("\"%1\" is shown from a plain copy in the private folder: the web view "
                                          "cannot show it from memory.")
                               .arg(main));
}

void dropShownFiles()
{
    PlainWhileLoading& pending = plainWhileLoading();
    delete pending.watch.data();
    for (const QString& path : std::as_const(pending.paths))
        QFile::remove(path);
    pending.paths.clear();
    dropMemoryFiles();
}

void progressDisplay(QProgressBar* gauge, int progress, int maximum)
{
    if (!gauge)
        return;
    if (maximum > gauge->minimum())
        gauge->setMaximum(maximum);
    gauge->setValue(std::clamp(progress, gauge->minimum(), gauge->maximum()));
}

} // namespace tallowmere
