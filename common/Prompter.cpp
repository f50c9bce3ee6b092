/*
 * DialogPrompter answers each Prompter question with a Qt message box, a common dialog or
 * UnlockDialog, while the base Prompter's own askPassword and choose give fixed answers without
 * showing anything. The save dialog and the folder chooser share one remembered folder under the
 * key "export": each opens there when it still exists and remembers where the user ended up.
 * fileDialogFilter turns the pipe-separated filters that callers pass into the form QFileDialog
 * takes.
 */
#include "common/Prompter.h"

#include "common/UserSettings.h"
#include "common/UnlockDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QStandardPaths>

namespace tallowmere {

bool DialogPrompter::confirm(QWidget* parent, const QString& text)
{
    // No is the default button, so Enter alone answers No.
    return QMessageBox::question(parent, QStringLiteral("Confirm"), text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No)
        == QMessageBox::Yes;
}

void DialogPrompter::error(QWidget* parent, const QString& text)
{
    QMessageBox::critical(parent, QStringLiteral("Error"), text);
}

void DialogPrompter::refuse(QWidget* parent, const QString& text)
{
    QMessageBox::warning(parent, QStringLiteral("Error"), text);
}

void DialogPrompter::message(QWidget* parent, const QString& caption, const QString& text)
{
    QMessageBox::warning(parent, caption, text);
}

QString DialogPrompter::saveFileName(QWidget* parent, const QString& caption, const QString& proposedName,
                                     const QString& filter, const QString& defaultExt)
{
    QFileDialog dialog(parent, caption);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setNameFilter(fileDialogFilter(filter));
    // QFileDialog wants the suffix without its dot, so ".txt" is passed as "txt"; "txt" passes
    // unchanged.
    dialog.setDefaultSuffix(defaultExt.startsWith(u'.') ? defaultExt.mid(1) : defaultExt);
    // Saving goes back to the folder the user last saved into.
    const QString start = lastFolder(QStringLiteral("export"));
    if (!start.isEmpty())
        dialog.setDirectory(start);
    // The proposed name is filled into the name field after the start folder is set.
    dialog.selectFile(proposedName);
    // A cancel or an empty selection returns an empty string and leaves the remembered folder as
    // it was.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    const QString chosen = dialog.selectedFiles().constFirst();
    // isFile true: the folder holding the chosen file is remembered, not the file's path.
    rememberFolder(QStringLiteral("export"), chosen, true);
    return chosen;
}

QString DialogPrompter::chooseFolder(QWidget* parent, const QString& title)
{
    // The folder last exported into, else the desktop where there is one, else the home folder.
    QString start = lastFolder(QStringLiteral("export"));
    if (start.isEmpty())
        start = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // Only the desktop path can fail here, since lastFolder already drops a folder that is gone;
    // an empty or missing desktop location falls back to the home folder.
    if (!QFileInfo(start).isDir())
        start = QDir::homePath();
    const QString chosen = QFileDialog::getExistingDirectory(parent, title, start, QFileDialog::ShowDirsOnly);
    // A cancelled chooser gives an empty string, which rememberFolder ignores.
    rememberFolder(QStringLiteral("export"), chosen, false);
    return chosen;
}

bool DialogPrompter::chooseFont(QWidget* parent, QFont& font)
{
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, font, parent);
    // On cancel the caller's font is left untouched.
    if (ok)
        font = chosen;
    return ok;
}

bool DialogPrompter::choosePrinter(QWidget* parent, QPrinter& printer)
{
    // The dialog edits printer itself, so an accepted dialog leaves the user's choices in it.
    QPrintDialog dialog(&printer, parent);
    return dialog.exec() == QDialog::Accepted;
}

QString fileDialogFilter(const QString& filter)
{
    const QStringList parts = filter.split(u'|');
    QStringList entries;
    // Parts are taken in pairs of label and patterns: "Text files|*.txt|All files|*.*" gives the
    // pairs (0,1) and (2,3); a trailing label without patterns is dropped, and an empty filter
    // yields an empty string.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts);
        for (QString& p : patterns) {
            p = p.trimmed();
            // "*.*" becomes "*" so that names without a dot are offered too.
            if (p == QLatin1String("*.*"))
                p = QStringLiteral("*");
        }
        entries << parts[i] + QStringLiteral(" (") + patterns.join(u' ') + u')';
    }
    // The example gives "Text files (*.txt);;All files (*)".
    return entries.join(QStringLiteral(";;"));
}

bool DialogPrompter::warn(QWidget* parent, const QString& caption, const QString& text)
{
    // Unlike confirm, this has a warning icon and a caption of the caller's choosing; No is still
    // the default.
    return QMessageBox::warning(parent, caption, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}

QByteArray Prompter::askPassword(QWidget*, const QString&, const QString&, bool* cancelled)
{
    *cancelled = true;
    return {};
}

int Prompter::choose(QWidget*, const QString&, const QString&, const QStringList& buttons)
{
    // The last button is the one Esc would answer; an empty list gives -1.
    return int(buttons.size()) - 1;
}

int DialogPrompter::choose(QWidget* parent, const QString& caption, const QString& text, const QStringList& buttons)
{
    // NoButton: only the buttons in the list appear.
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::NoButton, parent);
    QList<QAbstractButton*> made;
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        const bool last = i + 1 == buttons.size();
        // First button AcceptRole, last RejectRole, the rest ActionRole; a single button counts as
        // last and so gets RejectRole.
        made << box.addButton(buttons[i],
                              last         ? QMessageBox::RejectRole
                                  : i == 0 ? QMessageBox::AcceptRole
                                           : QMessageBox::ActionRole);
    }
    if (!made.isEmpty()) {
        // The last button answers Esc and is also the default for Enter.
        box.setEscapeButton(made.last());
        box.setDefaultButton(qobject_cast<QPushButton*>(made.last()));
    }
    box.exec();
    const qsizetype pressed = made.indexOf(box.clickedButton());
    // When no listed button was clicked (indexOf gives -1) the answer is the last button, as for
    // Esc.
    return pressed < 0 ? int(buttons.size()) - 1 : int(pressed);
}

QByteArray DialogPrompter::askPassword(QWidget* parent, const QString& path, const QString& problem, bool* cancelled)
{
    UnlockDialog dialog(path, problem, parent);
    // The dialog is raised and activated so that it comes to the front before its modal loop
    // starts.
    dialog.raise();
    dialog.activateWindow();
    *cancelled = dialog.exec() != QDialog::Accepted;
    // takePassword runs on Cancel too, so the field is emptied either way; the caller gets
    // whatever was typed along with *cancelled.
    return dialog.takePassword();
}

} // namespace tallowmere
