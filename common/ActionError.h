#pragma once
// A user's action that could not be carried out, with a reason the user can
// read. The engine's own failures are EngineError; an action that meets one
// says what it means for the user in an ActionError.

#include <QString>
#include <stdexcept>

namespace tallowmere {

class ActionError : public std::runtime_error {
public:
    explicit ActionError(const QString& message) : std::runtime_error(message.toStdString()) { }
    QString message() const { return QString::fromStdString(what()); }
};

} // namespace tallowmere
