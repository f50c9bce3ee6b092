#pragma once
// The dataset's state behind its interface, shared by the dataset's and the
// field's sources.

#include "store/Dataset.h"
#include "store/SelectPlan_p.h"
#include "store/Value_p.h"

#include <QFile>
#include <QTemporaryFile>
#include <map>
#include <memory>

namespace tallowmere {

namespace engine {

// One field set since edit(): a value, or a file whose bytes go into a blob.
struct Pending {
    Value value;
    QString path;                         // non-empty: the blob comes from this file
    std::shared_ptr<QFile> file;          // the file at path, when opened already
    std::shared_ptr<QTemporaryFile> temp; // keeps a stream's copy alive until post
};

} // namespace engine

struct Dataset::Impl {
    bool open = false;
    std::vector<engine::Column> columns;
    std::vector<engine::Row> rows;
    size_t pos = 0;
    bool editable = false; // rows carry the rowids of their one table
    bool editing = false;
    std::map<int, engine::Pending> pending;

    engine::Row& current()
    {
        if (!open)
            throw EngineError(QStringLiteral("the dataset is not open"));
        if (pos >= rows.size())
            throw EngineError(QStringLiteral("there is no current row (end of rows)"));
        return rows[pos];
    }
};

} // namespace tallowmere
