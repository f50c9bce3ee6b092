#include "store/StatementCache_p.h"

#include "store/SelectPlan_p.h"
#include "store/SqlText.h"

#include <QFile>
#include <cstring>

namespace tallowmere::engine {

namespace {
QString shortened(const QString& text)
{
    constexpr qsizetype kMax = 300;
    return text.size() <= kMax ? text : text.left(kMax) + QStringLiteral("...");
}
} // namespace

void fail(sqlite3* db, const QString& what)
{
    static_assert(kEngineFull == SQLITE_FULL);
    const QString reason = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("no connection");
    // The extended error code is masked to its low byte, SQLite's primary code, so a full disk
    // compares equal to kEngineFull.
    throw EngineError(what + QStringLiteral(": ") + reason, db ? sqlite3_errcode(db) & 0xff : 0, reason);
}

Statement prepareNext(sqlite3* db, const QByteArray& utf8, int& offset)
{
    while (offset < utf8.size()) {
        sqlite3_stmt* st = nullptr;
        const char* begin = utf8.constData() + offset;
        const char* tail = nullptr;
        const int rc = sqlite3_prepare_v2(db, begin, utf8.size() - offset, &st, &tail);
        if (rc != SQLITE_OK) {
            sqlite3_finalize(st);
            fail(db, QStringLiteral("cannot prepare \"%1\"").arg(shortened(QString::fromUtf8(begin))));
        }
        // SQLite reports through tail where it stopped. offset counts bytes, so it stays aligned
        // with utf8.
        offset += int(tail - begin);
        if (st)
            return Statement(st);
        // Blanks or comments prepare to no statement. When tail did not move either, nothing is
        // left to consume, which ends the loop.
        if (tail == begin)
            break;
    }
    return {};
}

Statement prepareOne(sqlite3* db, const QByteArray& utf8)
{
    int offset = 0;
    Statement st = prepareNext(db, utf8, offset);
    if (!st)
        throw EngineError(QStringLiteral("empty statement"));
    // Trailing blanks or comments give an empty second statement and pass. A second statement that
    // does not prepare throws from there.
    if (prepareNext(db, utf8, offset))
        throw EngineError(QStringLiteral("more than one statement in \"%1\"").arg(shortened(QString::fromUtf8(utf8))));
    return st;
}

void runToEnd(sqlite3* db, sqlite3_stmt* st, const QString& text)
{
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) { }
    if (rc != SQLITE_DONE) {
        fail(db,
             QStringLiteral("statement \"%1\" failed")
                 .arg(shortened(text.isEmpty() ? QString::fromUtf8(sqlite3_sql(st)) : text)));
    }
}

namespace {
// Kept statements beyond this many are finalized, least recently used first.
constexpr size_t kKeptStatements = 32;
constexpr size_t kKeptColumns = 64;
} // namespace

void Statement::release()
{
    if (!s_)
        return;
    // A borrowed statement goes back to its cache under its key; an owned one is finalized.
    if (home_)
        home_->giveBack(s_, std::move(key_));
    else
        sqlite3_finalize(s_);
    s_ = nullptr;
    home_ = nullptr;
}

StatementCache::~StatementCache()
{
    dropAll();
    sqlite3_finalize(schemaVersion_);
}

void StatementCache::dropAll()
{
    // Only idle statements are finalized. Ones in use still name this cache and come back through
    // giveBack.
    for (const Kept& k : kept_)
        sqlite3_finalize(k.st);
    kept_.clear();
    columns_.clear();
}

Statement StatementCache::takeKept(const QByteArray& utf8)
{
    // Searched from the most recent end. Erasing the found entry means no two callers can hold the
    // same statement.
    for (auto it = kept_.rbegin(); it != kept_.rend(); ++it) {
        if (it->key == utf8) {
            Statement st(it->st);
            st.home_ = this;
            st.key_ = std::move(it->key);
            // std::next(it).base() is the forward iterator to the element it points at.
            kept_.erase(std::next(it).base());
            return st;
        }
    }
    return {};
}

Statement StatementCache::take(const QByteArray& utf8)
{
    if (Statement st = takeKept(utf8))
        return st;
    Statement st = prepareOne(db_, utf8);
    keep(st, utf8);
    return st;
}

Statement StatementCache::takeBound(const QString& sql)
{
    const std::optional<sql::Parameterized> shape = sql::parameterized(sql);
    if (!shape)
        return {};
    // Callers read the columns before the first step, which alone would bring
    // a kept statement up to date.
    checkSchema();
    const QByteArray key = shape->text.toUtf8();
    Statement st = takeKept(key);
    if (!st) {
        try {
            // A shape that SQLite rejects, or one whose parameter count differs from the values
            // taken out, is prepared from the text as given. That statement is unbound and not
            // kept.
            st = prepareOne(db_, key);
        } catch (const EngineError&) {
            return prepareOne(db_, rewriteBooleanLiterals(sql).toUtf8());
        }
        if (size_t(sqlite3_bind_parameter_count(st.get())) != shape->values.size())
            return prepareOne(db_, rewriteBooleanLiterals(sql).toUtf8());
        keep(st, key);
    }
    // Parameters are numbered from 1. SQLITE_TRANSIENT has SQLite copy the text, since utf8 dies
    // with the iteration.
    int index = 1;
    for (const sql::Parameterized::Value& value : shape->values) {
        int rc;
        if (value.isInteger) {
            rc = sqlite3_bind_int64(st.get(), index++, value.integer);
        } else {
            const QByteArray utf8 = value.text.toUtf8();
            rc = sqlite3_bind_text(st.get(), index++, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        }
        if (rc != SQLITE_OK)
            fail(db_, QStringLiteral("cannot prepare \"%1\"").arg(shortened(sql)));
    }
    return st;
}

void StatementCache::keep(Statement& st, const QByteArray& utf8)
{
    // Only marks the statement as borrowed; it joins kept_ when it is released.
    if (!st || st.home_)
        return;
    st.home_ = this;
    st.key_ = utf8;
}

void StatementCache::giveBack(sqlite3_stmt* st, QByteArray key)
{
    // A statement left standing on a row would hold its read lock.
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    kept_.push_back({std::move(key), st});
    // The 33rd kept statement pushes out the oldest, which is finalized.
    if (kept_.size() > kKeptStatements) {
        sqlite3_finalize(kept_.front().st);
        kept_.erase(kept_.begin());
    }
}

std::shared_ptr<const SelectColumns> StatementCache::columnsOf(const QByteArray& head)
{
    checkSchema();
    if (const auto it = columns_.find(head); it != columns_.end())
        return it->second;
    const Statement st = prepareOne(db_, head);
    auto described = std::make_shared<const SelectColumns>(describeColumns(st.get()));
    // The selects a program makes are few; past that many, start again.
    if (columns_.size() >= kKeptColumns)
        columns_.clear();
    columns_[head] = described;
    return described;
}

void StatementCache::checkSchema()
{
    std::optional<int> version;
    if (schemaVersion_ || sqlite3_prepare_v2(db_, "PRAGMA schema_version", -1, &schemaVersion_, nullptr) == SQLITE_OK) {
        if (sqlite3_step(schemaVersion_) == SQLITE_ROW)
            version = sqlite3_column_int(schemaVersion_, 0);
        sqlite3_reset(schemaVersion_);
    }
    // Unknown (the file is busy, say) counts as changed: fresh statements are always right.
    if (!version || version != knownSchema_)
        dropAll();
    // Stored even when unknown, so each further unknown read drops everything again.
    knownSchema_ = version;
}

} // namespace tallowmere::engine
