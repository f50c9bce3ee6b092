/*
 * Runs a statement on a connection and keeps every row of a select in memory, walked by a position
 * that next(), eof() and rowCount() share. edit() is allowed only when the select was found
 * editable. Field setters then fill the pending map of the private state. post() turns that map
 * into one UPDATE by rowid, writes large file-backed blobs in pieces after it inside a savepoint,
 * and then refreshes the cached row. Changing the connection or statement, and every open or
 * execute, resets that state first, so pending edits are dropped, not posted.
 */
#include "store/Dataset_p.h"

#include "store/Savepoint.h"
#include "store/SqlText.h"

#include <QStringList>

namespace tallowmere {

using engine::bindValue;
using engine::BlobHandle;
using engine::Column;
using engine::kMaxValueBytes;
using engine::kPieceBytes;
using engine::Pending;
using engine::Row;
using engine::Statement;
using engine::tooLarge;
using engine::Value;

// ---------------------------------------------------------------- Dataset

Dataset::Dataset(std::shared_ptr<Connection> connection)
    : conn_(std::move(connection)), d_(std::make_unique<Impl>()) { }

Dataset::~Dataset() = default;

void Dataset::setConnection(std::shared_ptr<Connection> connection)
{
    // Rows read through the old connection are dropped unposted, so no cached rowid outlives the
    // connection it came from.
    close();
    conn_ = std::move(connection);
}

void Dataset::setStatement(const QString& sql)
{
    close();
    sql_ = sql;
}

// Resetting the private state to its defaults clears open, rows, position, edit mode and pending
// fields in one step. conn_ and sql_ stay, so open() can run again.
void Dataset::close()
{
    *d_ = Impl {};
}

bool Dataset::isOpen() const
{
    return d_->open;
}
bool Dataset::eof() const
{
    // True also when closed; after opening a select with no rows, pos 0 >= size 0 makes this true
    // at once.
    return !d_->open || d_->pos >= d_->rows.size();
}
int Dataset::rowCount() const
{
    return d_->open ? int(d_->rows.size()) : 0;
}

void Dataset::execute()
{
    close();
    if (!conn_)
        throw EngineError(QStringLiteral("no database connection"));
    conn_->exec(sql_);
}

void Dataset::open()
{
    close();
    if (!conn_)
        throw EngineError(QStringLiteral("no database connection"));
    // The new state is built aside and moved in only after the read succeeds, so a throw from
    // readSelect leaves the dataset closed.
    engine::SelectResult read = engine::readSelect(*conn_, rewriteBooleanLiterals(sql_), sql_);
    Impl impl;
    impl.columns = std::move(read.columns);
    impl.rows = std::move(read.rows);
    impl.editable = read.editable;
    impl.open = true;
    *d_ = std::move(impl);
}

void Dataset::next()
{
    if (!d_->open)
        throw EngineError(QStringLiteral("the dataset is not open"));
    // post() takes the pending fields and clears edit mode before writing, so if it throws here
    // they are gone and the position does not move.
    if (d_->editing)
        post();
    // At the end the position stays at rows.size() and does not wrap.
    if (d_->pos < d_->rows.size())
        ++d_->pos;
}

Field Dataset::fieldByName(const QString& name)
{
    if (!d_->open)
        throw EngineError(QStringLiteral("the dataset is not open"));
    // Linear scan in which the first case-insensitive match wins. The Field keeps only this
    // dataset and the column index, so it reads whichever row is current when used.
    for (size_t k = 0; k < d_->columns.size(); ++k) {
        if (d_->columns[k].name.compare(name, Qt::CaseInsensitive) == 0)
            return Field(this, int(k));
    }
    throw EngineError(QStringLiteral("no column named %1 in the result of \"%2\"").arg(name, sql_));
}

void Dataset::edit()
{
    // Throws when closed or past the last row, so editing needs a current row.
    d_->current();
    if (!d_->editable)
        throw EngineError(
            QStringLiteral("rows of \"%1\" cannot be edited: only plain selects from one table can").arg(sql_));
    d_->editing = true;
}

void Dataset::post()
{
    Impl& d = *d_;
    if (!d.editing)
        return;
    Row& row = d.current();
    std::map<int, Pending> pending;
    // Edits are taken out and edit mode cleared before any write: a failure below drops them
    // rather than leaving them to be retried, and an empty map returns without any SQL.
    pending.swap(d.pending);
    d.editing = false;
    if (pending.empty())
        return;

    sqlite3* db = conn_->handle();
    // An editable select reads from one table, so the first pending column gives the database and
    // table for every column.
    const Column& first = d.columns[pending.begin()->first];

    // Files are measured now and must not grow past the limit meanwhile. A
    // file of up to one piece is read whole and bound with the update; a
    // larger one goes into the value in pieces after it.
    struct Source {
        std::shared_ptr<QFile> file;
        qint64 size = 0;
        Value whole; // the whole file as a blob, when it fits one piece
        bool inPieces = false;
    };
    std::map<int, Source> sources;
    bool pieces = false;
    QStringList sets;
    // The map iterates in column order, so the SET list here and the binds below line up.
    for (const auto& [k, p] : pending) {
        const QString name = sql::quotedName(QString::fromUtf8(d.columns[k].origin));
        if (!p.path.isEmpty()) {
            Source& source = sources[k];
            source.file = p.file;
            // A stream's temporary copy has only a path (its owner sits in Pending.temp), so it is
            // opened here.
            if (!source.file) {
                source.file = std::make_shared<QFile>(p.path);
                if (!source.file->open(QIODevice::ReadOnly | QIODevice::Unbuffered))
                    throw EngineError(QStringLiteral("cannot read %1: %2").arg(p.path, source.file->errorString()));
            }
            source.size = source.file->size();
            if (source.size > kMaxValueBytes)
                throw EngineError(p.path + QStringLiteral(": ") + tooLarge(source.size));
            // A file of exactly kPieceBytes is read whole; one byte more goes in pieces. An empty
            // file becomes an empty blob.
            if (source.size <= kPieceBytes) {
                source.whole.type = Value::Type::Blob;
                source.whole.bytes.resize(source.size);
                qint64 done = 0;
                while (done < source.size) {
                    const qint64 got = source.file->read(source.whole.bytes.data() + done, source.size - done);
                    // A short read means the file shrank after it was measured.
                    if (got <= 0)
                        throw EngineError(
                            QStringLiteral("cannot read %1: the file changed while it was stored").arg(p.path));
                    done += got;
                }
            } else {
                source.inPieces = true;
                pieces = true;
            }
        }
        sets << name + QStringLiteral(" = ?");
    }
    // For example, two pending columns give "SET x = ?,y = ?" with names quoted by
    // sql::quotedName, and the rowid is bound as parameter 3.
    const QString update = QStringLiteral("UPDATE %1.%2 SET %3 WHERE rowid = ?")
                               .arg(sql::quotedName(QString::fromUtf8(first.database)),
                                    sql::quotedName(QString::fromUtf8(first.table)), sets.join(u','));

    // The row changes whole or not at all, also inside a caller's transaction:
    // a lone update is so by itself; an update followed by pieces needs a
    // savepoint (which copies the pages it touches into the statement journal).
    Savepoint savepoint(*conn_, "tm_post");
    if (pieces)
        savepoint.open();
    {
        Statement st = conn_->statements().take(update.toUtf8());
        int index = 1;
        for (const auto& [k, p] : pending) {
            if (p.path.isEmpty()) {
                bindValue(st.get(), index++, p.value);
            } else {
                const Source& source = sources[k];
                // The zeroblob reserves the full size, because incremental blob writes cannot
                // change a value's length.
                if (source.inPieces)
                    sqlite3_bind_zeroblob(st.get(), index++, int(source.size));
                else
                    bindValue(st.get(), index++, source.whole);
            }
        }
        sqlite3_bind_int64(st.get(), index, row.rowid);
        engine::runToEnd(db, st.get());
        // Anything but one changed row means the row was deleted since it was read.
        if (sqlite3_changes(db) != 1)
            throw EngineError(QStringLiteral("the row to change no longer exists"));

        for (auto& [k, source] : sources) {
            if (!source.inPieces)
                continue;
            const QString& path = pending[k].path;
            // Opened for writing on the row the update just changed, and filled one piece at a
            // time at offset done.
            BlobHandle blob(db, d.columns[k], row.rowid, true);
            QByteArray piece(kPieceBytes, Qt::Uninitialized);
            qint64 done = 0;
            while (done < source.size) {
                const qint64 got = source.file->read(piece.data(), qMin<qint64>(kPieceBytes, source.size - done));
                if (got <= 0)
                    throw EngineError(QStringLiteral("cannot read %1: the file changed while it was stored").arg(path));
                blob.write(piece.constData(), int(got), int(done));
                done += got;
            }
        }
        savepoint.release();
    }

    // Cached values change only after the write succeeded. File-backed ones become lazy blobs
    // carrying just their size, which readPieces later streams from the stored value.
    for (const auto& [k, p] : pending) {
        Value v;
        if (p.path.isEmpty()) {
            v = p.value;
        } else {
            v.type = Value::Type::Blob;
            v.lazy = true;
            v.size = sources[k].size;
        }
        row.values[k] = std::move(v);
    }
}

} // namespace tallowmere
