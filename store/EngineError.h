#pragma once
// The one error type of the engine layer: a statement, a connection or a
// stored value that failed. Failures of users' actions have a type of their own.

#include <QString>
#include <stdexcept>

namespace tallowmere {

// The engine's result code of a full disk (SQLITE_FULL).
inline constexpr int kEngineFull = 13;

class EngineError : public std::runtime_error {
public:
    explicit EngineError(const QString& message) : std::runtime_error(message.toStdString()) { }
    // A failure the engine reported: its result code and its own words
    // ("database or disk is full"), beside the message that says what failed.
    EngineError(const QString& message, int code, const QString& reason)
        : std::runtime_error(message.toStdString()), code_(code), reason_(reason)
    {
    }
    QString message() const { return QString::fromStdString(what()); }
    // The engine's primary result code; 0 when the failure is not the engine's own.
    int code() const { return code_; }
    bool diskFull() const { return code_ == kEngineFull; }
    // What a user is told: the engine's own words where they say all there
    // is (the disk is full), else the whole message.
    QString userText() const { return diskFull() && !reason_.isEmpty() ? reason_ : message(); }

private:
    int code_ = 0;
    QString reason_;
};

// The archive could not be read because another connection holds it locked
// (past the busy timeout): nothing is known of its key then.
class ArchiveBusy : public EngineError {
public:
    using EngineError::EngineError;
};

} // namespace tallowmere
