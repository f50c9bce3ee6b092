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
    // The bridge links no part of the program: only the capture string, the
    // install path and the capture trace, which are header-only.
    {"snagwick", {"capture", "common"}},
    // Benchmarks measure the bridge's host too.
    {"bench", {"snagwick", "search", "transfer", "capture", "content", "catalog", "store", "common"}},
};

// The library each folder builds, by the name its CMakeLists gives it.
QString folderOfTarget(const QString& target)
{
    if (target.startsWith(QLatin1String("tm_")))
        return target.mid(3);
    if (target.startsWith(QLatin1String("snagwick_")))
        return QStringLiteral("snagwick");
    return {};
}

// Every include line of a folder's sources, with its file and line number.
struct IncludeLine {
    QString where;
    QString path;
    bool angled = false;
};

QList<IncludeLine> includesOf(const QString& root, const QString& folder)
{
    static const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s*([\"<])([^\">]+)[\">]"));
    QList<IncludeLine> lines;
    QDirIterator files(root + u'/' + folder, {"*.h", "*.cpp"}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        int line = 0;
        while (!file.atEnd()) {
            ++line;
            const QRegularExpressionMatch m = include.match(QString::fromUtf8(file.readLine()));
            if (m.hasMatch())
                lines.append({QStringLiteral("%1:%2").arg(file.fileName().mid(root.size() + 1)).arg(line),
                              m.captured(2), m.captured(1) == QLatin1String("<")});
        }
    }
    return lines;
}

} // namespace

class LayerTest : public QObject {
    Q_OBJECT
private slots:
    // Quoted or angled, an include of a project folder points down; a path
    // with ".." reaches around the rule and is refused outright.
    void includesPointDown()
    {
        const QString root = qEnvironmentVariable("TM_SOURCE_DIR");
        QVERIFY2(!root.isEmpty(), "TM_SOURCE_DIR names the source tree");
        QStringList wrong;
        int checked = 0;
        for (auto it = kAllowed.cbegin(); it != kAllowed.cend(); ++it) {
            const QString folder = it.key();
            for (const IncludeLine& inc : includesOf(root, folder)) {
                if (inc.path.split(u'/').contains(QLatin1String(".."))) {
                    wrong << QStringLiteral("%1 includes %2 (a path with ..)").arg(inc.where, inc.path);
                    continue;
                }
                const int slash = inc.path.indexOf(u'/');
                if (slash < 0)
                    continue;
                const QString target = inc.path.left(slash);
                // Angled includes name libraries of the system (<QtCore/...>)
                // unless they name one of our folders.
                if (inc.angled && !kAllowed.contains(target))
                    continue;
                ++checked;
                if (target != folder && !it.value().contains(target))
                    wrong << QStringLiteral("%1 includes %2/").arg(inc.where, target);
            }
        }
        QVERIFY2(checked > 100, "the sources were found and read");
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n')));
    }

    // Each library links only libraries of the folders below it.
    void linksPointDown()
    {
        const QString root = qEnvironmentVariable("TM_SOURCE_DIR");
        static const QRegularExpression linkCall(QStringLiteral("target_link_libraries\\s*\\(([^)]*)\\)"));
        static const QRegularExpression ours(QStringLiteral("\\b(tm_[a-z]+|snagwick_[a-z]+)\\b"));
        QStringList wrong;
        int checked = 0;
        for (auto it = kAllowed.cbegin(); it != kAllowed.cend(); ++it) {
            QFile cmake(root + u'/' + it.key() + QStringLiteral("/CMakeLists.txt"));
            if (!cmake.open(QIODevice::ReadOnly))
                continue;
            const QString text = QString::fromUtf8(cmake.readAll());
            for (auto call = linkCall.globalMatch(text); call.hasNext();) {
                const QString args = call.next().captured(1);
                // The first argument is the target being linked, the rest what it links.
                const QString target = args.simplified().section(u' ', 0, 0);
                for (auto lib = ours.globalMatch(args.simplified().section(u' ', 1)); lib.hasNext();) {
                    const QString linked = folderOfTarget(lib.next().captured(1));
                    ++checked;
                    if (linked != it.key() && !it.value().contains(linked))
                        wrong << QStringLiteral("%1 (in %2/) links the library of %3/").arg(target, it.key(), linked);
                }
            }
        }
        QVERIFY2(checked > 10, "the link lines were found and read");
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
