/*
 * Sets the application name and wraps event delivery. An exception thrown by any event handler is
 * shown in a critical message box over the active window, instead of leaving the event loop.
 */
#include "app/Application.h"

#include <QMessageBox>
#include <exception>

namespace tallowmere {

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Tallowmere"));
    setApplicationDisplayName(QStringLiteral("Tallowmere"));
}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        QMessageBox::critical(activeWindow(), QStringLiteral("Tallowmere"), QString::fromLocal8Bit(e.what()));
    } catch (...) {
        QMessageBox::critical(activeWindow(), QStringLiteral("Tallowmere"), QStringLiteral("Unknown error"));
    }
    // Returning false reports the event as not handled once an exception was shown.
    return false;
}

} // namespace tallowmere
