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
#include "store/Statements.h"
#include "store/TypeCode.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTreeWidget>

#include <algorithm>
#include <new>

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

// A column's bytes into a new private file (mode 0600) at path; a link or
// anything else found there is replaced, never written through. Fails as the
// engine does for a value it cannot write out.
void writePrivateFile(const Field& field, const QString& path)
{
    QFile file;
    QString reason;
    if (!openPrivateFile(file, path, &reason))
        throw EngineError(QStringLiteral("cannot write %1: %2").arg(path, reason));
    field.saveToStream(file);
    if (!file.flush())
        throw EngineError(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
}

// Writes the item's content to the temporary folder under its title, with its
// companion folder beside it when it has files, and opens it in the web view.
// A title without the item's extension (a captured page's title) gets it, so
// the web view knows what it opens: an archive named only by its title would
// show as plain text.
void showAsFile(MainState& state, const QString& title, const QString& ext, int code)
{
    if (state.tempFolder.isEmpty())
        throw ActionError(QStringLiteral("There is no temporary folder to show the item in."));
    Dataset& pQ = *state.pQ;
    QString name = safeFileName(title);
    if (ext.startsWith(u'.') && !ext.contains(u'/') && !name.endsWith(ext, Qt::CaseInsensitive))
        name = safeFileName(name + ext);
    const QString path = QDir(state.tempFolder).absolutePath() + u'/' + name;
    writePrivateFile(pQ.fieldByName(QStringLiteral("content")), path);

    const QString folder = companionFolder(path, code);
    if (!folder.isEmpty()) {
        if (!runQuery(pQ, stmt::selectFileBlocks(state.currentItemId)))
            throw ActionError(
                QStringLiteral("The companion files of \"%1\" could not be read.").arg(displayTitle(title)));
        if (!pQ.eof()) {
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

void showItem(MainState& state, const QString& id, const QString& code)
{
    WaitCursor hourglass;
    // An edited text that could not be stored stays in the editor, and the
    // status bar says why, rather than being replaced by the next item.
    if (!autosaveCheck(state))
        return;
    state.currentItemId = id;

    if (!state.pQ || !runQuery(*state.pQ, stmt::selectToShow(id)))
        throw ActionError(QStringLiteral("The archive could not be read."));
    Dataset& pQ = *state.pQ;
    if (pQ.eof())
        throw ActionError(QStringLiteral("The item %1 is not in the archive.").arg(id));

    const QString texts[4] = {
        QStringLiteral("Created time : ") + field(pQ, "createtime"),
        QStringLiteral("Last modified time : ") + field(pQ, "modifytime"),
        QStringLiteral("Size : ") + sizeText(pQ.fieldByName(QStringLiteral("sizebyte")).asInteger()),
        QStringLiteral("Type : ") + field(pQ, "extname"),
    };
    for (int i = 0; i < 4; ++i) {
        if (state.statusPanels[i])
            state.statusPanels[i]->setText(texts[i]);
    }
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

void progressDisplay(QProgressBar* gauge, int progress, int maximum)
{
    if (!gauge)
        return;
    if (maximum > gauge->minimum())
        gauge->setMaximum(maximum);
    gauge->setValue(std::clamp(progress, gauge->minimum(), gauge->maximum()));
}

} // namespace tallowmere
