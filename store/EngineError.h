#pragma once
// The one error type of the engine layer: a statement, a connection or a
// stored value that failed. Failures of users' actions have a type of their own.

#include <QString>
#include <stdexcept>

namespace tallowmere {

class EngineError : public std::runtime_error {
public:
    explicit EngineError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

// The archive could not be read because another connection holds it locked
// (past the busy timeout): nothing is known of its key then.
class ArchiveBusy : public EngineError {
public:
    using EngineError::EngineError;
};

} // namespace tallowmere
