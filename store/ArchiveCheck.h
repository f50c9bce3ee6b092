#pragma once
// The background check of the archive file: SQLite's quick check on a
// connection of its own, in a thread of its own, so that opening the archive
// and loading the tree never wait for it. The check reads without taking the
// file's locks, so the program's writes never wait for it either (SQLite
// cannot break off a running check, which would hold a read lock for seconds
// on a large archive). A finding made while the file was written to may be a
// write read half done: it counts only from a pass during which the file
// stayed as it was.

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace tallowmere {

class ArchiveCheck : public QObject {
    Q_OBJECT
public:
    explicit ArchiveCheck(QObject* parent = nullptr);
    // A check still running is left to end on its own thread, reporting to no one.
    ~ArchiveCheck() override;

    // Starts checking the archive at path (once per object).
    void start(const QString& path);

signals:
    // In this object's thread: what the check found wrong (at most 20 lines),
    // empty when the file is sound.
    void finished(const QStringList& problems);

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

} // namespace tallowmere
