#pragma once
// The stock sqlcipher shell as the floor of a benchmark: one process started
// on the archive, keyed as the program keys it, given the statements on its
// input and timed whole (start and key derivation included), as a user of
// the shell would wait for it.

#include "store/Connection.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>

namespace tallowmere::bench {

inline constexpr const char* kShellProgram = "/usr/bin/sqlcipher";

// What is done with what the shell prints.
enum class ShellOutput {
    Count,   // read back and its lines counted, as a program reads its rows
    Keep,    // the same, and kept in ShellRun::output
    Discard, // sent to /dev/null, unread
};

struct ShellRun {
    double seconds = -1; // the whole process; -1 when it could not start or failed
    int lines = 0;       // lines printed (not with Discard)
    QByteArray output;   // with Keep
    QByteArray error;    // its standard error
    bool ok() const { return seconds >= 0; }
};

// Runs sql (one statement or more, separated by ';') in the shell on the archive file.
inline ShellRun runShell(const QString& file, const QString& sql, ShellOutput output = ShellOutput::Count)
{
    ShellRun run;
    QProcess shell;
    if (output == ShellOutput::Discard)
        shell.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    shell.start(QString::fromLatin1(kShellProgram), {QStringLiteral("-batch"), file});
    if (!shell.waitForStarted()) {
        run.error = "cannot start " + QByteArray(kShellProgram);
        return run;
    }
    shell.write(QStringLiteral("PRAGMA key = '%1';\nPRAGMA cipher_page_size = %2;\n%3;\n")
                    .arg(QLatin1String(kArchivePassword))
                    .arg(kCipherPageSize)
                    .arg(sql)
                    .toUtf8());
    shell.closeWriteChannel();
    QByteArray out;
    if (output == ShellOutput::Discard) {
        shell.waitForFinished(-1);
    } else {
        while (shell.state() != QProcess::NotRunning) {
            shell.waitForReadyRead(100);
            out += shell.readAllStandardOutput();
        }
        out += shell.readAllStandardOutput();
    }
    const double seconds = t.nsecsElapsed() / 1e9;
    run.error = shell.readAllStandardError();
    run.lines = int(out.count('\n'));
    if (output == ShellOutput::Keep)
        run.output = out;
    if (shell.exitStatus() == QProcess::NormalExit && shell.exitCode() == 0)
        run.seconds = seconds;
    return run;
}

} // namespace tallowmere::bench
