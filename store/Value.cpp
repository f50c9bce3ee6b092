/*
 * Moves values between SQLite and the engine's Value, turns Qt variants into Values, opens blob
 * handles and reads numbers and flags from text. readValue copies a result column into a Value,
 * and valueFromVariant maps a QVariant onto the same five types. bindValue hands such a Value to a
 * statement parameter without copying it. BlobHandle opens one stored value for reads or writes
 * and closes it when destroyed.
 */
#include "store/Value_p.h"

#include "store/SelectPlan_p.h"

#include <QDateTime>

namespace tallowmere::engine {

// Builds the error text only; for example, tooLarge(5) starts "5 bytes is too large".
QString tooLarge(qint64 size)
{
    return QStringLiteral("%1 bytes is too large: a single value holds at most %2 bytes").arg(size).arg(kMaxValueBytes);
}

// Text and blob bytes are copied into the Value, so it stays valid after the statement steps on or
// is reset. A NULL column keeps the default Null type.
Value readValue(sqlite3_stmt* st, int k)
{
    Value v;
    switch (sqlite3_column_type(st, k)) {
    case SQLITE_INTEGER:
        v.type = Value::Type::Integer;
        v.integer = sqlite3_column_int64(st, k);
        break;
    case SQLITE_FLOAT:
        v.type = Value::Type::Real;
        v.real = sqlite3_column_double(st, k);
        break;
    case SQLITE_TEXT:
        v.type = Value::Type::Text;
        v.bytes = QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(st, k)), sqlite3_column_bytes(st, k));
        break;
    case SQLITE_BLOB: {
        v.type = Value::Type::Blob;
        const int n = sqlite3_column_bytes(st, k);
        v.bytes = QByteArray(static_cast<const char*>(sqlite3_column_blob(st, k)), n);
        break;
    }
    default:
        break;
    }
    return v;
}

// An invalid or null variant gives Null. A bool becomes the integer 0 or 1, a date-time becomes
// text in the form yyyy-MM-dd HH:mm:ss, and every other type, QString included, becomes its
// toString text in UTF-8.
Value valueFromVariant(const QVariant& value)
{
    Value v;
    if (!value.isValid() || value.typeId() == QMetaType::Nullptr)
        return v;
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        v.type = Value::Type::Integer;
        v.integer = value.toLongLong();
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        v.type = Value::Type::Real;
        v.real = value.toDouble();
        break;
    case QMetaType::QByteArray:
        v.type = Value::Type::Blob;
        v.bytes = value.toByteArray();
        break;
    case QMetaType::QDateTime:
        v.type = Value::Type::Text;
        v.bytes = value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
        break;
    default:
        v.type = Value::Type::Text;
        v.bytes = value.toString().toUtf8();
        break;
    }
    return v;
}

void bindValue(sqlite3_stmt* st, int index, const Value& v)
{
    switch (v.type) {
    case Value::Type::Null:
        sqlite3_bind_null(st, index);
        break;
    case Value::Type::Integer:
        sqlite3_bind_int64(st, index, v.integer);
        break;
    case Value::Type::Real:
        sqlite3_bind_double(st, index, v.real);
        break;
    // constData of an empty array is a non-null pointer, so empty text binds '' and not NULL.
    case Value::Type::Text:
        sqlite3_bind_text(st, index, v.bytes.constData(), int(v.bytes.size()), SQLITE_STATIC);
        break;
    case Value::Type::Blob:
        // A null pointer would bind NULL; an empty blob is zeroblob(0).
        if (v.bytes.isEmpty())
            sqlite3_bind_zeroblob(st, index, 0);
        else
            sqlite3_bind_blob(st, index, v.bytes.constData(), int(v.bytes.size()), SQLITE_STATIC);
        break;
    }
}

// A failed open is closed at once before fail is called, and the write flag chooses between
// read-write and read-only access.
BlobHandle::BlobHandle(sqlite3* db, const Column& c, qint64 rowid, bool write) : db_(db)
{
    if (sqlite3_blob_open(db, c.database.constData(), c.table.constData(), c.origin.constData(), rowid, write ? 1 : 0,
                          &blob_)
        != SQLITE_OK) {
        sqlite3_blob_close(blob_);
        fail(db,
             QStringLiteral("cannot open the value of %1.%2")
                 .arg(QString::fromUtf8(c.table), QString::fromUtf8(c.origin)));
    }
}

// For example, " 42 " gives 42, "-2.5" gives -2 because the conversion cuts toward zero, and "abc"
// gives 0.
qint32 integerOfText(QByteArrayView text)
{
    const QByteArray trimmed = text.toByteArray().trimmed();
    bool ok = false;
    const qint64 i = trimmed.toLongLong(&ok);
    if (ok)
        return qint32(i);
    const double r = trimmed.toDouble(&ok);
    return ok ? qint32(r) : 0;
}

// " TRUE " counts as true; "1" and "yes" do not.
bool isTrueText(QByteArrayView text)
{
    return text.toByteArray().trimmed().compare("true", Qt::CaseInsensitive) == 0;
}

} // namespace tallowmere::engine
