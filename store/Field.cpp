/*
 * Reads and writes one column of the dataset's current row through the private state it shares
 * with Dataset. valueOf fetches a value that was not loaded with the row by a one-column select on
 * its rowid, and caches it in the row. readPieces hands lazy blobs out in kPieceBytes pieces
 * through a blob handle, and the typed getters convert from the stored type. Setters need a
 * current row and edit mode, and each replaces the column's pending entry. Files and large streams
 * are kept as a path that post() reads later.
 */
#include "store/Dataset_p.h"

#include "store/SqlText.h"

#include <functional>

namespace tallowmere {

using engine::BlobHandle;
using engine::Column;
using engine::fail;
using engine::kMaxValueBytes;
using engine::kPieceBytes;
using engine::Pending;
using engine::readValue;
using engine::Row;
using engine::Statement;
using engine::tooLarge;
using engine::Value;
using engine::valueFromVariant;

namespace {

// The current value of a field, read from the database first where needed.
Value& valueOf(Dataset::Impl& d, sqlite3* db, int col)
{
    Row& row = d.current();
    Value& v = row.values[col];
    // Fetched once and kept in the row, so later reads of the same field hit the cache. The query
    // names the column's origin, not its alias.
    if (!v.loaded) {
        const Column& c = d.columns[col];
        Statement st = engine::prepareOne(db,
                                          QStringLiteral("SELECT %1 FROM %2.%3 WHERE rowid = %4")
                                              .arg(sql::quotedName(QString::fromUtf8(c.origin)),
                                                   sql::quotedName(QString::fromUtf8(c.database)),
                                                   sql::quotedName(QString::fromUtf8(c.table)))
                                              .arg(row.rowid)
                                              .toUtf8());
        if (sqlite3_step(st.get()) != SQLITE_ROW)
            fail(db, QStringLiteral("the row no longer exists"));
        v = readValue(st.get(), 0);
    }
    return v;
}

// Hands the bytes of a value to sink in pieces.
void readPieces(Dataset::Impl& d, sqlite3* db, int col, const std::function<void(const char*, qint64)>& sink)
{
    const Value& v = valueOf(d, db, col);
    // A value in memory goes out in one call. Numbers go out as text (an integer as decimal
    // digits, a real with 15 significant digits, such as 2.5 as "2.5"), and null gives nothing.
    if (!v.lazy) {
        if (v.type == Value::Type::Text || v.type == Value::Type::Blob) {
            sink(v.bytes.constData(), v.bytes.size());
        } else if (v.type != Value::Type::Null) {
            const QByteArray text = v.type == Value::Type::Integer ? QByteArray::number(v.integer)
                                                                   : QByteArray::number(v.real, 'g', 15);
            sink(text.constData(), text.size());
        }
        return;
    }
    if (v.size == 0)
        return;
    BlobHandle blob(db, d.columns[col], d.current().rowid, false);
    // The length comes from the stored blob itself. A blob of 2.5 pieces, for example, is read as
    // two full pieces and one half piece; the buffer is no larger than the blob.
    const qint64 size = blob.size();
    QByteArray piece(int(qMin<qint64>(kPieceBytes, size)), Qt::Uninitialized);
    for (qint64 done = 0; done < size;) {
        const int n = int(qMin<qint64>(kPieceBytes, size - done));
        blob.read(piece.data(), n, int(done));
        sink(piece.constData(), n);
        done += n;
    }
}

} // namespace

QByteArray Field::asBytes() const
{
    // Text and blobs read with the row are handed out shared, without a copy:
    // the tree loader reads every title and id this way.
    const Value& v = valueOf(*ds_->d_, ds_->conn_->handle(), col_);
    if (!v.lazy && (v.type == Value::Type::Text || v.type == Value::Type::Blob))
        return v.bytes;
    // Numbers become text and lazy blobs are assembled. size() formats numbers as readPieces does,
    // so the reserve matches the bytes appended.
    QByteArray all;
    all.reserve(size());
    readPieces(*ds_->d_, ds_->conn_->handle(), col_, [&](const char* p, qint64 n) { all.append(p, n); });
    return all;
}

QString Field::asString() const
{
    return QString::fromUtf8(asBytes());
}

qint32 Field::asInteger() const
{
    const Value& v = valueOf(*ds_->d_, ds_->conn_->handle(), col_);
    switch (v.type) {
    case Value::Type::Integer:
        // Narrowed to 32 bits; a real is truncated toward zero and a blob or null gives 0.
        return qint32(v.integer);
    case Value::Type::Real:
        return qint32(v.real);
    case Value::Type::Text:
        return engine::integerOfText(v.bytes);
    default:
        return 0;
    }
}

bool Field::asBoolean() const
{
    const Value& v = valueOf(*ds_->d_, ds_->conn_->handle(), col_);
    if (v.type == Value::Type::Text && engine::isTrueText(v.bytes))
        return true;
    // Reals are tested directly so that 0.5 is true, although asInteger() would turn it into 0.
    if (v.type == Value::Type::Real)
        return v.real != 0;
    return asInteger() != 0;
}

bool Field::isNull() const
{
    return valueOf(*ds_->d_, ds_->conn_->handle(), col_).type == Value::Type::Null;
}

qint64 Field::size() const
{
    const Value& v = valueOf(*ds_->d_, ds_->conn_->handle(), col_);
    // Lazy blobs report their size without being read. A number counts as its text, so -42 has
    // size 3, matching asBytes().
    if (v.lazy)
        return v.size;
    if (v.type == Value::Type::Integer)
        return QByteArray::number(v.integer).size();
    if (v.type == Value::Type::Real)
        return QByteArray::number(v.real, 'g', 15).size();
    return v.bytes.size();
}

void Field::saveToFile(const QString& path) const
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw EngineError(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    saveToStream(file);
    // Written bytes may still sit in the file's buffer; flushing here makes a write error throw
    // instead of being lost when the file closes.
    if (!file.flush())
        throw EngineError(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
}

void Field::saveToStream(QIODevice& out) const
{
    readPieces(*ds_->d_, ds_->conn_->handle(), col_, [&](const char* p, qint64 n) {
        // A short write throws and stops the remaining pieces.
        if (out.write(p, n) != n)
            throw EngineError(QStringLiteral("cannot write a value out: %1").arg(out.errorString()));
    });
}

namespace {
Pending& pendingOf(Dataset::Impl& d, int col)
{
    d.current();
    if (!d.editing)
        throw EngineError(QStringLiteral("the dataset is not in edit mode"));
    Pending& p = d.pending[col];
    // The entry is reset, so a later setter replaces an earlier one whole; setText after
    // loadFromFile, for example, drops the path and the file.
    p = Pending {};
    return p;
}
} // namespace

void Field::setValue(const QVariant& value)
{
    // Only byte arrays are measured here; other variants pass straight to valueFromVariant.
    if (value.typeId() == QMetaType::QByteArray && value.toByteArray().size() > kMaxValueBytes)
        throw EngineError(tooLarge(value.toByteArray().size()));
    pendingOf(*ds_->d_, col_).value = valueFromVariant(value);
}

void Field::setText(const QByteArray& utf8)
{
    if (utf8.size() > kMaxValueBytes)
        throw EngineError(tooLarge(utf8.size()));
    Value& v = pendingOf(*ds_->d_, col_).value;
    v.type = Value::Type::Text;
    v.bytes = utf8;
}

void Field::loadFromFile(const QString& path)
{
    // Kept open for the post, which reads it.
    auto file = std::make_shared<QFile>(path);
    // The file is opened before the edit-mode check, so an unreadable path is reported first.
    if (!file->open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw EngineError(QStringLiteral("cannot read %1: %2").arg(path, file->errorString()));
    // A sequential device such as a pipe has no size to check, so it is copied through
    // loadFromStream.
    if (file->isSequential()) {
        loadFromStream(*file);
        return;
    }
    // Checked now for an early error; post() measures the file again, since it may grow until
    // then.
    if (file->size() > kMaxValueBytes)
        throw EngineError(QStringLiteral("cannot store %1: the file's ").arg(path) + tooLarge(file->size()));
    Pending& p = pendingOf(*ds_->d_, col_);
    p.path = path;
    p.file = std::move(file);
}

void Field::loadFromStream(QIODevice& in)
{
    // Checked before reading, so a stream is not consumed when the set would be refused; pendingOf
    // checks again at the end.
    ds_->d_->current();
    if (!ds_->d_->editing)
        throw EngineError(QStringLiteral("the dataset is not in edit mode"));
    if (!in.isReadable())
        throw EngineError(QStringLiteral("cannot read the stream: it is not open for reading"));

    // Up to one piece stays in memory; more goes to a private temporary file.
    QByteArray head;
    std::shared_ptr<QTemporaryFile> temp;
    QByteArray piece(kPieceBytes, Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        const qint64 got = in.read(piece.data(), kPieceBytes);
        if (got < 0)
            throw EngineError(QStringLiteral("cannot read the stream: %1").arg(in.errorString()));
        // A read of 0 ends the copy at end of data or on a random-access device. On a sequential
        // device it waits without limit for more data and ends only when no more arrives.
        if (got == 0 && (in.atEnd() || !in.isSequential() || !in.waitForReadyRead(-1)))
            break;
        total += got;
        if (total > kMaxValueBytes)
            throw EngineError(QStringLiteral("cannot store the stream: its ") + tooLarge(total));
        // With piece size P, a stream of exactly P bytes stays in memory. Any further bytes open
        // the temporary file, which then receives the head followed by every later piece.
        if (!temp && head.size() + got <= kPieceBytes) {
            head.append(piece.constData(), got);
            continue;
        }
        if (!temp) {
            temp = std::make_shared<QTemporaryFile>();
            if (!temp->open() || temp->write(head) != head.size())
                throw EngineError(
                    QStringLiteral("cannot make a temporary copy of the stream: %1").arg(temp->errorString()));
            head.clear();
        }
        if (temp->write(piece.constData(), got) != got)
            throw EngineError(
                QStringLiteral("cannot make a temporary copy of the stream: %1").arg(temp->errorString()));
    }
    // Flushed so that post(), which opens the copy by its path, sees every byte.
    if (temp && !temp->flush())
        throw EngineError(QStringLiteral("cannot make a temporary copy of the stream: %1").arg(temp->errorString()));

    Pending& p = pendingOf(*ds_->d_, col_);
    if (temp) {
        // Only the path goes to post(); the shared owner in Pending keeps the temporary file from
        // being removed before then.
        p.path = temp->fileName();
        p.temp = std::move(temp);
    } else {
        p.value = valueFromVariant(QVariant(head));
    }
}

} // namespace tallowmere
