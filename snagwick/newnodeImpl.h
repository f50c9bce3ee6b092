#pragma once
// The capture bridge: hands a page the user captures in the browser to
// Tallowmere by calling AddNode of its automation service on the session bus.
// When the service has no owner, Tallowmere is started from its install folder
// first and the call waits until the service is there. Only without a session
// bus is the capture handed over as the capture string, Tallowmere's one
// command-line argument.

#include <QDBusConnection>
#include <QString>
#include <QStringList>
#include <QVariantList>

#if defined(SNAGWICK_LIBRARY)
#define SNAGWICK_EXPORT Q_DECL_EXPORT
#else
#define SNAGWICK_EXPORT Q_DECL_IMPORT
#endif

namespace tallowmere {

struct CaptureRequest;

class SNAGWICK_EXPORT TnewnodeImpl {
public:
    // Results in the automation convention: S_FALSE (a success) once the
    // capture has been handed over, E_FAIL when it could not be.
    static constexpr qint32 kS_FALSE = 1;
    static constexpr qint32 kE_FAIL = qint32(0x80004005u);

    explicit TnewnodeImpl(const QDBusConnection& bus = QDBusConnection::sessionBus());

    // pList: the page address (first element) and title (last element); pType:
    // the requested type code, passed on unchecked.
    qint32 addnode(const QVariantList& pList, qint32 pType);

    // Why the last call failed, for whoever called.
    QString lastError() const { return m_lastError; }

    // The install folder written by the installation: QSettings of system
    // scope, organisation "Tallowmere", key "Path"; empty when not set.
    static QString installFolder();

private:
    qint32 fail(const QString& reason);
    bool serviceRunning() const;
    static QString programPath();
    static bool startProgram(const QStringList& arguments, qint64* pid);
    // Starts Tallowmere with the capture string (no bus to call it over).
    qint32 startWith(const CaptureRequest& request);
    // Starts Tallowmere and waits until its service is on the bus.
    qint32 startForService();

    QDBusConnection m_bus;
    QString m_lastError;
};

} // namespace tallowmere
