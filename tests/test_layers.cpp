// The layers read one way: a folder includes only itself and the folders
// below it. Every quoted include of the program's sources is checked against
// the table, so an include that points up fails here, naming file and line.

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

namespace {

// folder -> the folders its sources may include (besides itself).
const QMap<QString, QStringList> kAllowed = {
    {"store", {}},
    {"common", {}},
    {"catalog", {"store", "common"}},
    {"content", {"catalog", "store", "common"}},
    {"capture", {"content", "catalog", "store", "common"}},
    {"transfer", {"capture", "content", "catalog", "store", "common"}},
    {"search", {"capture", "content", "catalog", "store", "common"}},
    {"app", {"search", "transfer", "capture", "content", "catalog", "store", "common"}},
    {"tools", {"transfer", "capture", "content", "catalog", "store", "common"}},
    // The bridge links no part of the program: only the capture string and
    // the install path, which are header-only.
    {"snagwick", {"capture"}},
    // Benchmarks measure the bridge's host too.
    {"bench", {"snagwick", "search", "transfer", "capture", "content", "catalog", "store", "common"}},
};

} // namespace

class LayerTest : public QObject {
    Q_OBJECT
private slots:
    void includesPointDown()
    {
        const QString root = qEnvironmentVariable("TM_SOURCE_DIR");
        QVERIFY2(!root.isEmpty(), "TM_SOURCE_DIR names the source tree");
        static const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s+\"([^\"/]+)/"));
        QStringList wrong;
        int checked = 0;
        for (auto it = kAllowed.cbegin(); it != kAllowed.cend(); ++it) {
            const QString folder = it.key();
            QDirIterator files(root + u'/' + folder, {"*.h", "*.cpp"}, QDir::Files, QDirIterator::Subdirectories);
            while (files.hasNext()) {
                QFile file(files.next());
                QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
                int line = 0;
                while (!file.atEnd()) {
                    ++line;
                    const QRegularExpressionMatch m = include.match(QString::fromUtf8(file.readLine()));
                    if (!m.hasMatch())
                        continue;
                    ++checked;
                    const QString target = m.captured(1);
                    if (target != folder && !it.value().contains(target))
                        wrong << QStringLiteral("%1:%2 includes %3/")
                                     .arg(file.fileName().mid(root.size() + 1))
                                     .arg(line)
                                     .arg(target);
                }
            }
        }
        QVERIFY2(checked > 100, "the sources were found and read");
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n')));
    }

    // Every folder with sources has a row in the table, so a new one is placed
    // in the order on purpose.
    void everyFolderIsPlaced()
    {
        const QString root = qEnvironmentVariable("TM_SOURCE_DIR");
        const QStringList exempt = {"tests", "build", "resources", "scripts", "docs"};
        for (const QString& name : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (exempt.contains(name) || name.startsWith(u'.') || name.startsWith(QLatin1String("build")))
                continue;
            QDirIterator sources(root + u'/' + name, {"*.h", "*.cpp"}, QDir::Files, QDirIterator::Subdirectories);
            if (sources.hasNext())
                QVERIFY2(kAllowed.contains(name), qPrintable(name + QStringLiteral(" has no place in the layers")));
        }
    }
};

QTEST_GUILESS_MAIN(LayerTest)
#include "test_layers.moc"
