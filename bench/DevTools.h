#pragma once
// A minimal client of the browser's debugging protocol, one request at a time:
// how the browser capture's test and benchmark drive the real Chromium and the
// extension's service worker (no menu can be clicked in a headless browser).

#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>
#include <QWebSocket>

#include <functional>

namespace tallowmere::bench {

class DevTools : public QObject {
public:
    static constexpr int kWaitMs = 60'000;

    bool connectTo(const QUrl& url)
    {
        connect(&m_socket, &QWebSocket::textMessageReceived, this, [this](const QString& text) {
            const QJsonObject o = QJsonDocument::fromJson(text.toUtf8()).object();
            if (o.contains(QLatin1String("id")))
                m_answers.insert(o.value(QLatin1String("id")).toInt(), o);
            // A target that crashed or went away answers nothing more.
            const QString method = o.value(QLatin1String("method")).toString();
            if (method == QLatin1String("Inspector.targetCrashed"))
                m_gone.insert(o.value(QLatin1String("sessionId")).toString());
            else if (method == QLatin1String("Target.detachedFromTarget"))
                m_gone.insert(o.value(QLatin1String("params")).toObject().value(QLatin1String("sessionId")).toString());
        });
        m_socket.open(url);
        return waitFor([this] { return m_socket.state() == QAbstractSocket::ConnectedState; }, kWaitMs);
    }

    QJsonObject call(const QString& method, const QJsonObject& params = {}, const QString& session = {},
                     int waitMs = kWaitMs)
    {
        const int id = ++m_next;
        QJsonObject request {{"id", id}, {"method", method}, {"params", params}};
        if (!session.isEmpty())
            request.insert(QStringLiteral("sessionId"), session);
        m_socket.sendTextMessage(QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact)));
        if (!waitFor([&] { return m_answers.contains(id) || (!session.isEmpty() && m_gone.contains(session)); },
                     waitMs))
            return {{"error", QJsonObject {{"message", "no answer to " + method}}}};
        if (!m_answers.contains(id))
            return {
                {"error", QJsonObject {{"message", "the target crashed or went away before it answered " + method}}}};
        return m_answers.take(id);
    }

    // The value of an expression (a promise is awaited) run in the target of session.
    QJsonValue evaluate(const QString& session, const QString& expression, int waitMs = kWaitMs)
    {
        const QJsonObject answer = call(QStringLiteral("Runtime.evaluate"),
                                        {{"expression", expression}, {"awaitPromise", true}, {"returnByValue", true}},
                                        session, waitMs);
        const QJsonObject result = answer.value(QLatin1String("result")).toObject();
        // A failure as {"error": what the worker threw, or why there is no answer}.
        if (result.contains(QLatin1String("exceptionDetails")) || answer.contains(QLatin1String("error")))
            return QJsonObject {{"error", QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact))}};
        return result.value(QLatin1String("result")).toObject().value(QLatin1String("value"));
    }

    // Attaches to the extension's service worker; its session, empty when none appeared.
    QString attachWorker(const QString& extensionId)
    {
        QString target;
        waitFor(
            [&] {
                const QJsonArray infos = call(QStringLiteral("Target.getTargets"))
                                             .value(QLatin1String("result"))
                                             .toObject()
                                             .value(QLatin1String("targetInfos"))
                                             .toArray();
                for (const QJsonValue& v : infos) {
                    const QJsonObject t = v.toObject();
                    if (t.value(QLatin1String("type")).toString() == QLatin1String("service_worker")
                        && t.value(QLatin1String("url")).toString().contains(extensionId))
                        target = t.value(QLatin1String("targetId")).toString();
                }
                return !target.isEmpty();
            },
            kWaitMs);
        if (target.isEmpty())
            return {};
        return call(QStringLiteral("Target.attachToTarget"), {{"targetId", target}, {"flatten", true}})
            .value(QLatin1String("result"))
            .toObject()
            .value(QLatin1String("sessionId"))
            .toString();
    }

    // Opens a tab at url and waits in the worker until a tab whose address
    // ends in arrival has loaded; its id, -1 when none did.
    int openTab(const QString& worker, const QString& url, const QString& arrival)
    {
        call(QStringLiteral("Target.createTarget"), {{"url", url}});
        const QString quotedArrival =
            QString::fromUtf8(QJsonDocument(QJsonArray {arrival}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
        return evaluate(
                   worker,
                   QStringLiteral("(async () => { for (let i = 0; i < 600; ++i) {"
                                  " const t = (await chrome.tabs.query({})).find((t) => t.url && t.url.endsWith(%1)"
                                  " && t.status === 'complete'); if (t) return t.id;"
                                  " await new Promise((r) => setTimeout(r, 100)); } return -1; })()")
                       .arg(quotedArrival),
                   2 * kWaitMs)
            .toInt(-1);
    }

    // A copy of the extension at source in target whose host permission
    // grants it the pages of hosts (a click on its menu would grant the page
    // at hand; no click is possible headless). The key, so the id, is kept.
    static bool copyExtension(const QString& source, const QString& target, const QStringList& hosts)
    {
        const QDir from(source);
        QDirIterator files(from.path(), QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString file = files.next();
            const QString to = target + u'/' + from.relativeFilePath(file);
            if (!QDir().mkpath(QFileInfo(to).path()) || !QFile::copy(file, to))
                return false;
        }
        QFile manifest(target + QStringLiteral("/manifest.json"));
        if (!manifest.open(QIODevice::ReadOnly))
            return false;
        QJsonObject m = QJsonDocument::fromJson(manifest.readAll()).object();
        manifest.close();
        m.insert(QStringLiteral("host_permissions"), QJsonArray::fromStringList(hosts));
        return manifest.open(QIODevice::WriteOnly | QIODevice::Truncate)
            && manifest.write(QJsonDocument(m).toJson()) > 0;
    }

    // Starts headless Chromium with the extension and connects to it; the
    // browser's messages so far go to log.
    bool startBrowser(QProcess& browser, const QProcessEnvironment& env, const QString& userDir,
                      const QString& extension, QByteArray* log)
    {
        browser.setProcessEnvironment(env);
        browser.setProcessChannelMode(QProcess::SeparateChannels);
        browser.start(QStringLiteral("chromium"),
                      {QStringLiteral("--headless=new"), QStringLiteral("--no-sandbox"),
                       QStringLiteral("--disable-gpu"), QStringLiteral("--no-first-run"),
                       QStringLiteral("--no-default-browser-check"), QStringLiteral("--user-data-dir=") + userDir,
                       QStringLiteral("--load-extension=") + extension,
                       QStringLiteral("--disable-features=DisableLoadExtensionCommandLineSwitch"),
                       QStringLiteral("--remote-debugging-port=0"), QStringLiteral("about:blank")});
        QString endpoint;
        waitFor(
            [&] {
                *log += browser.readAllStandardError();
                const auto m = QRegularExpression(QStringLiteral("DevTools listening on (ws://\\S+)"))
                                   .match(QString::fromUtf8(*log));
                if (m.hasMatch())
                    endpoint = m.captured(1);
                return !endpoint.isEmpty();
            },
            kWaitMs);
        return !endpoint.isEmpty() && connectTo(QUrl(endpoint));
    }

    // Runs the event loop until done() holds or timeoutMs have passed.
    static bool waitFor(const std::function<bool()>& done, int timeoutMs)
    {
        QTimer deadline;
        deadline.setSingleShot(true);
        deadline.start(timeoutMs);
        while (!done()) {
            if (!deadline.isActive())
                return false;
            QEventLoop loop;
            QTimer::singleShot(10, &loop, &QEventLoop::quit);
            loop.exec();
        }
        return true;
    }

private:
    QWebSocket m_socket;
    QHash<int, QJsonObject> m_answers;
    QSet<QString> m_gone; // sessions whose target crashed or detached
    int m_next = 0;
};

} // namespace tallowmere::bench
