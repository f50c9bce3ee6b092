#pragma once
// Internals of the engine layer: a value as read from or bound to a
// statement, a row of them, and an open handle on one stored value.

#include "store/StatementCache_p.h"

#include <QByteArray>
#include <QVariant>
#include <vector>

namespace tallowmere::engine {

struct Column;

struct Value {
    enum class Type { Null, Integer, Real, Text, Blob };
    Type type = Type::Null;
    qint64 integer = 0;
    double real = 0;
    QByteArray bytes;   // text or blob held in memory
    bool lazy = false;  // the bytes stay in the database
    bool loaded = true; // false: a lazy column whose non-blob value is read on first use
    qint64 size = 0;    // lazy: byte length
};

struct Row {
    std::vector<Value> values;
    qint64 rowid = 0;
};

QString tooLarge(qint64 size);

Value readValue(sqlite3_stmt* st, int k);

// A number written as text, as a field reads it: an integer, else the whole
// part of a real, else 0 (surrounding blanks ignored).
qint32 integerOfText(QByteArrayView text);

// Text that reads as true for a boolean field ("true" in any case).
bool isTrueText(QByteArrayView text);

Value valueFromVariant(const QVariant& value);

// Binds without a copy: the value must stay as it is until the statement is
// reset (which the cache does when the statement is given back).
void bindValue(sqlite3_stmt* st, int index, const Value& v);

// An open sqlite3_blob handle on one value.
class BlobHandle {
public:
    BlobHandle(sqlite3* db, const Column& c, qint64 rowid, bool write);
    ~BlobHandle() { sqlite3_blob_close(blob_); }
    BlobHandle(const BlobHandle&) = delete;
    BlobHandle& operator=(const BlobHandle&) = delete;

    qint64 size() const { return sqlite3_blob_bytes(blob_); }
    void read(char* into, int n, int offset)
    {
        if (sqlite3_blob_read(blob_, into, n, offset) != SQLITE_OK)
            fail(db_, QStringLiteral("cannot read a stored value"));
    }
    void write(const char* from, int n, int offset)
    {
        if (sqlite3_blob_write(blob_, from, n, offset) != SQLITE_OK)
            fail(db_, QStringLiteral("cannot write a stored value"));
    }

private:
    sqlite3* db_;
    sqlite3_blob* blob_ = nullptr;
};

} // namespace tallowmere::engine
