#pragma once
// What every tallowmere-cli command shares: exit codes, messages, options and
// the one way a command opens the archive.

#include "store/Connection.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <memory>
#include <optional>

namespace tallowmere::cli {

constexpr int kExitOk = 0;
constexpr int kExitNone = 1; // nothing matched, or something was found wrong
constexpr int kExitError = 2;

void say(FILE* to, const QString& text);

// Prints "tallowmere-cli: message" as one line on standard error; returns
// kExitError. Once a statement met a damaged archive, the line says so first.
int fail(const QString& message);

// When a statement of this command met a damaged archive and nothing has said
// so yet: says it (one line on standard error) and gives kExitError; else
// gives exit unchanged. A command whose work was cut short by damage never
// ends as if it had read everything.
int damageOutcome(int exit);

// A command's arguments: positional ones in order, options by name (with
// their "--"), a flag's value empty.
struct Args {
    QStringList positional;
    QHash<QString, QString> options;
    bool has(const QString& name) const { return options.contains(name); }
    QString value(const QString& name) const { return options.value(name); }
};

// Splits given by the command's options: valueOptions take the next argument,
// flags none. "--folder" is a value option of every command, "--help" and
// "--password-stdin" flags of every command. An unknown option or a missing value gives nullopt and the reason.
std::optional<Args> parse(const QStringList& given, const QStringList& valueOptions, const QStringList& flags,
                          QString* error);

// A command's arguments parsed by its options, with usage ("ls [ID] [--json]")
// printed on standard output for --help. Nullopt when the command ends here,
// with its exit code in *exit: 0 after --help, 2 (and the reason on standard
// error) for an unknown option, a missing value or a count of positional
// arguments outside [minPositional, maxPositional].
std::optional<Args> commandArgs(const QStringList& given, const QString& usage, const QString& summary,
                                const QStringList& valueOptions, const QStringList& flags, int minPositional,
                                int maxPositional, int* exit);

// The archive folder: --folder DIR, else the installed program's folder.
// Empty, with the reason, when there is neither.
QString archiveFolder(const Args& args, QString* error);

// bbk.dat in folder.
QString archivePath(const QString& folder);

// Reads a password: with --password-stdin the next line of standard input
// (without its line end; empty at its end), else from the terminal without
// echo after prompt. The caller wipes it. Throws EngineError when there is
// neither.
QByteArray readPassword(const Args& args, const QString& prompt);

// Throws EngineError, saying the archive is damaged and nothing was changed,
// when SQLite's quick check of the archive finds anything wrong. Commands that
// write run it first: a write into a damaged file may spread the damage. It
// reads the whole file once (about 0.5 s for 100,000 items of 140 MB).
void requireSoundArchive(const std::shared_ptr<Connection>& connection);

// Takes the archive's use lock alone (common/InstanceGuard.h) for the rest of
// the command, waiting up to five seconds: for the commands that put a new
// file in the archive's place. False when the window or another command keeps
// using the archive.
bool useArchiveAlone(const QString& path);

// Throws EngineError with the reason for a file at path that is certainly no
// archive (an empty file, a folder), before anything is made beside it.
void refuseNonArchive(const QString& path);

// The folder of an archive that a command replaces by a new file (compact,
// passwd): it must be an archive, and the command must have it alone. Empty,
// with the reason in *error, otherwise; afterClose says what to do once the
// archive is closed.
QString archiveToSwap(const Args& args, const QString& afterClose, QString* error);

// Opens bbk.dat of the command's archive folder. Throws EngineError with a
// message for the user when it cannot be opened. Every command that opens an
// archive goes through here, and each takes the archive's own password the
// same way: with --password-stdin the first line of standard input is the
// password (empty for an archive without one); without it the built-in
// password is tried and, where it does not open the file, the password is
// asked on the terminal. The key that opened the archive becomes the session
// key (sessionKey()). A file that is no archive (empty, or without the
// archive's tables) is refused before anything is written into it, and the
// archive's use lock is held shared for the rest of the command.
std::shared_ptr<Connection> openArchive(const Args& args, Connection::Mode mode = Connection::Mode::OpenExisting);

} // namespace tallowmere::cli
