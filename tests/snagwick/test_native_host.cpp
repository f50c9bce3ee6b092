// The native-messaging host's messages and answers, its framing on a stream,
// and the browsers' host manifests.

#include "snagwick/HostManifests.h"
#include "snagwick/NativeHost.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

using namespace tallowmere;

namespace {

struct Recorder {
    QStringList calls;
    qint32 result = 1;
    // The returned function captures this, so the Recorder must outlive every use of the function
    // it hands out.
    HostAddNode addnode()
    {
        return [this](const QVariantList& list, qint32 type, QString* error) {
            QStringList texts;
            for (const QVariant& v : list)
                texts << v.toString();
            calls << texts.join(u'|') + u'#' + QString::number(type);
            // Only a negative result fills in the error text; 0x80004005 cast to qint32 is
            // negative, so bridgeFailureIsAnswered gets "bridge failed" back.
            if (result < 0)
                *error = QStringLiteral("bridge failed");
            return result;
        };
    }
};

QJsonObject object(const QByteArray& json)
{
    // Bytes that do not parse as a JSON object give an empty object here, so a refusal and an
    // unreadable answer both fail the checks that follow.
    return QJsonDocument::fromJson(json).object();
}

QByteArray json(const QJsonObject& o)
{
    // Compact output has no whitespace, so the frame holds exactly the bytes the host will parse.
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Serves framed input to the end; the answers in order.
QList<QJsonObject> serve(const QByteArray& input, CaptureStream& stream, int* exitCode = nullptr)
{
    // The read position in input; the reader lambda moves it forward by each size it hands out.
    qint64 at = 0;
    QByteArray output;
    Recorder bridge;
    const int code = serveHostMessages(
        [&](char* data, qint64 size) {
            // A read that would run past the input returns false, which serveHostMessages sees as
            // the end of the stream rather than a short read.
            if (at + size > input.size())
                return false;
            std::memcpy(data, input.constData() + at, size_t(size));
            at += size;
            return true;
        },
        [&](const QByteArray& bytes) { output += bytes; }, bridge.addnode(), stream);
    // exitCode is optional; pageStream and pageStreamAfterRefusal pass none and check only the
    // answers.
    if (exitCode)
        *exitCode = code;
    QList<QJsonObject> answers;
    // Each answer frame is a 4-byte length, copied in the machine's own byte order, followed by
    // that many bytes of JSON; the loop peels frames off the front until fewer than 4 bytes
    // remain.
    while (output.size() >= 4) {
        quint32 size = 0;
        std::memcpy(&size, output.constData(), 4);
        answers << object(output.mid(4, size));
        output.remove(0, 4 + size);
    }
    return answers;
}

// A page stream as the extension sends it: begin, parts of partSize bytes, end.
struct PageStream {
    // The page's full content, which begin, part and sha256 are all derived from.
    QByteArray bytes;
    qint64 partSize = 4;
    QJsonObject begin() const
    {
        // The header announces the total size, the part count and the SHA-256 of all the bytes, so
        // the receiver can check every part against it before storing anything.
        return {{"begin",
                 QJsonObject {{"kind", "archive"},
                              {"url", "http://h/p"},
                              {"title", "T"},
                              {"size", bytes.size()},
                              {"chunks", parts()},
                              {"sha256", sha256()}}}};
    }
    // Rounds up so a short last part still counts: 16 bytes in parts of 4 give (16 + 3) / 4 = 4
    // parts, and 8 bytes in parts of 3 give (8 + 2) / 3 = 3.
    int parts() const { return int((bytes.size() + partSize - 1) / partSize); }
    QJsonObject part(int i) const
    {
        // Part i is bytes i * partSize onward, at most partSize of them, in base64; the last part
        // may be shorter, as "gh" is for an 8-byte page in parts of 3.
        return {{"chunk", i}, {"data", QString::fromLatin1(bytes.mid(i * partSize, partSize).toBase64())}};
    }
    // The end names the part count, not a byte count.
    QJsonObject end() const { return {{"end", parts()}}; }
    // The end as the extension sends it: with the checksum it computed meanwhile.
    QJsonObject endWith(const QString& sha256) const { return {{"end", parts()}, {"sha256", sha256}}; }
    QString sha256() const
    {
        // toHex gives lowercase hex, 64 characters for a SHA-256.
        return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    }
};

} // namespace

class TestNativeHost : public QObject {
    Q_OBJECT

private slots:
    void answers_data()
    {
        QTest::addColumn<QByteArray>("message");
        // Empty for rows the host must refuse before calling the bridge.
        QTest::addColumn<QString>("call"); // what reached the bridge, empty for none
        QTest::addColumn<bool>("refused");
        QTest::newRow("page") << QByteArray("{\"list\":[\"http://h/p\",\"A title\"],\"type\":7}")
                              << "http://h/p|A title#7" << false;
        QTest::newRow("one element") << QByteArray("{\"list\":[\"http://h/p\"],\"type\":8}") << "http://h/p#8" << false;
        // A number element reaches the bridge as its text ("12"), and a negative type such as -1
        // is passed through.
        QTest::newRow("number element") << QByteArray("{\"list\":[\"a\",12],\"type\":-1}") << "a|12#-1" << false;
        QTest::newRow("extra keys") << QByteArray("{\"list\":[\"a\",\"b\"],\"type\":8,\"x\":1}") << "a|b#8" << false;
        // Rows from here on must all be refused without a bridge call: not JSON, not an object, a
        // missing or empty list, an object or null element, or a type that is missing, text,
        // fractional, or 2^32, one past the unsigned 32-bit range.
        QTest::newRow("not json") << QByteArray("{list") << "" << true;
        QTest::newRow("empty") << QByteArray() << "" << true;
        QTest::newRow("array") << QByteArray("[1]") << "" << true;
        QTest::newRow("no list") << QByteArray("{\"type\":7}") << "" << true;
        QTest::newRow("empty list") << QByteArray("{\"list\":[],\"type\":7}") << "" << true;
        QTest::newRow("object element") << QByteArray("{\"list\":[\"a\",{\"b\":1}],\"type\":7}") << "" << true;
        QTest::newRow("null element") << QByteArray("{\"list\":[null],\"type\":7}") << "" << true;
        QTest::newRow("no type") << QByteArray("{\"list\":[\"a\"]}") << "" << true;
        QTest::newRow("text type") << QByteArray("{\"list\":[\"a\"],\"type\":\"7\"}") << "" << true;
        QTest::newRow("fraction") << QByteArray("{\"list\":[\"a\"],\"type\":7.5}") << "" << true;
        QTest::newRow("too large") << QByteArray("{\"list\":[\"a\"],\"type\":4294967296}") << "" << true;
    }

    void answers()
    {
        QFETCH(QByteArray, message);
        QFETCH(QString, call);
        QFETCH(bool, refused);
        Recorder bridge;
        // hostAnswer takes one unframed message and returns the answer's JSON bytes.
        const QJsonObject answer = object(hostAnswer(message, bridge.addnode()));
        // A refused message must not reach the bridge at all, and an accepted one reaches it
        // exactly once.
        QCOMPARE(bridge.calls, call.isEmpty() ? QStringList() : QStringList {call});
        // A refusal carries a non-empty error; an accepted message answers exactly {"result": 1},
        // the Recorder's default result, with no other keys.
        if (refused)
            QVERIFY(!answer.value(QStringLiteral("error")).toString().isEmpty());
        else
            QCOMPARE(answer, QJsonObject({{QStringLiteral("result"), 1}}));
    }

    void bridgeFailureIsAnswered()
    {
        Recorder bridge;
        // A negative result stands for a failing bridge; its exact value only has to survive the
        // round trip.
        bridge.result = qint32(0x80004005u);
        const QJsonObject answer = object(hostAnswer("{\"list\":[\"a\",\"b\"],\"type\":7}", bridge.addnode()));
        // Comparing as qint64 of the qint32 checks that the negative result keeps its sign in the
        // answer instead of being read back as an unsigned number.
        QCOMPARE(answer.value(QStringLiteral("result")).toInteger(), qint64(qint32(0x80004005u)));
        QCOMPARE(answer.value(QStringLiteral("error")).toString(), QStringLiteral("bridge failed"));
    }

    void stream_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("answers");
        QTest::addColumn<int>("exitCode");
        // hostFrame adds the same 4-byte length prefix that serve strips from the answers.
        const QByteArray good = hostFrame("{\"list\":[\"a\",\"b\"],\"type\":7}");
        QTest::newRow("nothing") << QByteArray() << 0 << 0;
        // A frame that holds junk is answered with an error and serving goes on, so all three
        // frames get answers and the exit code is 0.
        QTest::newRow("two good, one bad") << good + hostFrame("junk") + good << 3 << 0;
        // These four bytes form a length prefix the host will not accept; serving stops with exit
        // code 1 and two answers, so the good frame after it is never answered.
        QTest::newRow("oversized") << good + QByteArray("\x01\x00\x40\x00", 4) + good << 2 << 1;
        // Keeping 10 bytes leaves the 4-byte prefix and only 6 bytes of the body; a body cut short
        // ends serving with exit code 1.
        QTest::newRow("cut short") << good + hostFrame("{\"list\":[\"a\"],\"type\":7}").left(10) << 2 << 1;
        // Input that ends inside a length prefix counts as a clean end: exit code 0, and only the
        // first frame is answered.
        QTest::newRow("cut in the length") << good + QByteArray("\x05\x00", 2) << 1 << 0;
    }

    void stream()
    {
        QFETCH(QByteArray, input);
        QFETCH(int, answers);
        QFETCH(int, exitCode);
        qint64 at = 0;
        QByteArray output;
        Recorder bridge;
        // Same reader and writer as serve, but without a CaptureStream argument, so only list
        // messages are served here.
        const int code = serveHostMessages(
            [&](char* data, qint64 size) {
                if (at + size > input.size())
                    return false;
                std::memcpy(data, input.constData() + at, size_t(size));
                at += size;
                return true;
            },
            [&](const QByteArray& bytes) { output += bytes; }, bridge.addnode());
        QCOMPARE(code, exitCode);
        int count = 0;
        while (output.size() >= 4) {
            quint32 size = 0;
            std::memcpy(&size, output.constData(), 4);
            // Every answer, refusals included, must be a JSON object.
            QVERIFY(QJsonDocument::fromJson(output.mid(4, size)).isObject());
            output.remove(0, 4 + size);
            ++count;
        }
        // The answers must split exactly into whole frames, with no bytes left over.
        QCOMPARE(output.size(), 0);
        QCOMPARE(count, answers);
    }

    // Steps of a stream, by name: "B" begin, digits the parts in that order,
    // "E" end, "C" end with the right checksum, "D" end with a wrong one, "X"
    // a part of bytes the header does not count, "Z" a part that is not
    // base64, "P" part 2 with its base64 padded wrongly, "W" and "Q" part 2
    // with a space or a "!" inside its base64, "S" part 2 written
    // with JSON's escape of "/" where its base64 has one (read through JSON);
    // header edits by column.
    void pageStream_data()
    {
        QTest::addColumn<QString>("steps");
        // With a null or undefined headerValue, the field is removed from the header instead of
        // being replaced.
        QTest::addColumn<QString>("headerKey"); // a header field to replace, or empty
        QTest::addColumn<QJsonValue>("headerValue");
        // A row whose steps do not end in "E" or "C" and whose refusal is empty, such as "no end",
        // checks only that nothing was handed on.
        QTest::addColumn<QString>("refusal"); // a word of the refusal; empty when taken
        QTest::newRow("whole") << "B0123E"
                               << "" << QJsonValue() << "";
        QTest::newRow("out of order") << "B0213E"
                                      << "" << QJsonValue() << "out of order";
        // A part sent twice is refused as out of order, just as parts sent in the wrong order are.
        QTest::newRow("part repeated") << "B01123E"
                                       << "" << QJsonValue() << "out of order";
        QTest::newRow("short") << "B012E"
                               << "" << QJsonValue() << "short";
        QTest::newRow("no end") << "B0123"
                                << "" << QJsonValue() << "";
        // "X" sends part 4, one past the last part of a 16-byte page in parts of 4.
        QTest::newRow("more than announced") << "B0123XE"
                                             << "" << QJsonValue() << "more than";
        QTest::newRow("not base64") << "B01Z3E"
                                    << "" << QJsonValue() << "base64";
        QTest::newRow("bad checksum") << "B0123E"
                                      << "sha256" << QJsonValue(QString(64, u'a')) << "checksum";
        // Without a checksum in the header or in a plain "E" end, the stream is refused.
        QTest::newRow("no checksum") << "B0123E"
                                     << "sha256" << QJsonValue() << "checksum";
        // The header has no checksum, but the "C" end carries the right one, so the page is taken.
        QTest::newRow("checksum at the end") << "B0123C"
                                             << "sha256" << QJsonValue() << "";
        QTest::newRow("checksum at both ends") << "B0123C"
                                               << "" << QJsonValue() << "";
        QTest::newRow("wrong checksum at the end") << "B0123D"
                                                   << "sha256" << QJsonValue() << "checksum";
        // The header's checksum is right but the "D" end's checksum differs from it, so the stream
        // is refused.
        QTest::newRow("ends disagree") << "B0123D"
                                       << "" << QJsonValue() << "checksum";
        QTest::newRow("checksum not hex") << "B0123E"
                                          << "sha256" << QJsonValue(QString(64, u'g')) << "checksum";
        QTest::newRow("padding inside") << "B01P3E"
                                        << "" << QJsonValue() << "base64";
        QTest::newRow("space inside") << "B01W3E"
                                      << "" << QJsonValue() << "base64";
        QTest::newRow("sign inside") << "B01Q3E"
                                     << "" << QJsonValue() << "base64";
        // JSON reads "\/" back as "/", so the escaped part decodes to the same bytes and the page
        // is taken.
        QTest::newRow("escaped slash") << "B01S3E"
                                       << "" << QJsonValue() << "";
        QTest::newRow("bad kind") << "B0123E"
                                  << "kind" << QJsonValue("mail") << "kind";
        // The header's size of 1000 is checked against the limit the stream was built with, and
        // the refusal names CaptureLimitMB.
        QTest::newRow("over the limit") << "B0123E"
                                        << "size" << QJsonValue(1000) << "CaptureLimitMB";
        QTest::newRow("part with no begin") << "0123E"
                                            << "" << QJsonValue() << "no page begun";
    }

    void pageStream()
    {
        QFETCH(QString, steps);
        QFETCH(QString, headerKey);
        QFETCH(QJsonValue, headerValue);
        QFETCH(QString, refusal);
        // Holds whatever the stream writes. The page below is 16 bytes in 4 parts of 4; its
        // literal is split so that "abc" is not read as more hex digits of \x89.
        QTemporaryDir folder;
        // Part 2 ("89\xff\xfe") has a "/" in its base64 ("ODn//g==").
        PageStream page {QByteArray("0123456789\xff\xfe\x89"
                                    "abc"),
                         4};
        QStringList calls;
        // Set inside the callback, so it holds the file's permissions as they are when the file is
        // handed on.
        QFile::Permissions mode;
        QByteArray handed;
        // The callback gets the stored file's path and the header's kind, url and title; it reads
        // the file while it is called, because the folder must be empty again after serving.
        CaptureStream stream(
            folder.path(), 100,
            [&](const QString& path, const QString& kind, const QString& url, const QString& title, QString*) {
                calls << kind + u'|' + url + u'|' + title;
                QFile f(path);
                mode = f.permissions();
                if (f.open(QIODevice::ReadOnly))
                    handed = f.readAll();
                return qint32(1);
            });
        QJsonObject begin = page.begin();
        // Edits only the "begin" object inside the message, then puts it back, since
        // QJsonObject::value returns a copy.
        if (!headerKey.isEmpty()) {
            QJsonObject header = begin.value("begin").toObject();
            if (headerValue.isUndefined() || headerValue.isNull())
                header.remove(headerKey);
            else
                header.insert(headerKey, headerValue);
            begin.insert("begin", header);
        }
        QByteArray input;
        // Builds the input from the steps, one frame per step; any step not named below is read as
        // the digit of a part to send.
        for (const QChar step : steps) {
            if (step == u'B')
                input += hostFrame(json(begin));
            else if (step == u'E')
                input += hostFrame(json(page.end()));
            else if (step == u'X')
                input += hostFrame(json({{"chunk", page.parts()}, {"data", "eHg="}}));
            else if (step == u'C')
                input += hostFrame(json(page.endWith(page.sha256())));
            else if (step == u'D')
                input += hostFrame(json(page.endWith(QString(64, u'b'))));
            else if (step == u'Z')
                input += hostFrame(json({{"chunk", 2}, {"data", "@@@@"}}));
            else if (step == u'W')
                input += hostFrame(json({{"chunk", 2}, {"data", "OD n//g="}}));
            else if (step == u'Q')
                input += hostFrame(json({{"chunk", 2}, {"data", "ODn!/g=="}}));
            else if (step == u'P')
                input += hostFrame(json({{"chunk", 2}, {"data", "//6=JYQ="}}));
            else if (step == u'S')
                input += hostFrame(json(page.part(2)).replace("/", "\\/"));
            else
                input += hostFrame(json(page.part(step.digitValue())));
        }
        const QList<QJsonObject> answers = serve(input, stream);
        // The page counts as taken only when no refusal is expected and the steps end in an end
        // message.
        if (refusal.isEmpty() && (steps.endsWith(u'E') || steps.endsWith(u'C'))) {
            // One answer for the whole stream: the begin and the parts draw none, only the end
            // does.
            QCOMPARE(answers, QList<QJsonObject> {QJsonObject({{"result", 1}})});
            QCOMPARE(calls, QStringList {"archive|http://h/p|T"});
            QCOMPARE(handed, page.bytes);
            // The file handed on may be read and written by its owner only; no group or other bits
            // are set.
            QCOMPARE(mode, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
        } else {
            QVERIFY(calls.isEmpty());
            if (!refusal.isEmpty()) {
                // A refused stream draws exactly one answer, the refusal, even when more parts or
                // an end follow it.
                QCOMPARE(answers.size(), 1);
                QVERIFY2(answers.first().value("error").toString().contains(refusal),
                         qPrintable(answers.first().value("error").toString()));
                // Every refusal also says that nothing was stored.
                QVERIFY(answers.first().value("error").toString().contains("nothing was stored"));
            }
        }
        // Nothing is left behind, taken or not.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // A refused stream does not spoil the next one on the same connection,
    // and pages by address are still served beside them.
    void pageStreamAfterRefusal()
    {
        QTemporaryDir folder;
        // 8 bytes in parts of 3 give parts "abc", "def" and "gh".
        PageStream page {QByteArray("abcdefgh"), 3};
        int calls = 0;
        CaptureStream stream(
            folder.path(), 100,
            [&](const QString&, const QString&, const QString&, const QString&, QString*) { return qint32(++calls); });
        // The first stream skips part 0, so part 1 is refused as out of order; parts 2 and the end
        // draw nothing. Then a list message and a whole second stream follow on the same input.
        const QByteArray input = hostFrame(json(page.begin())) + hostFrame(json(page.part(1)))
            + hostFrame(json(page.part(2))) + hostFrame(json(page.end()))
            + hostFrame("{\"list\":[\"a\",\"b\"],\"type\":8}") + hostFrame(json(page.begin()))
            + hostFrame(json(page.part(0))) + hostFrame(json(page.part(1))) + hostFrame(json(page.part(2)))
            + hostFrame(json(page.end()));
        const QList<QJsonObject> answers = serve(input, stream);
        // Three answers: the first stream's refusal, the list message (serve's own Recorder
        // answers 1), and the second stream, whose callback returns ++calls, which is 1.
        QCOMPARE(answers.size(), 3);
        QVERIFY(answers[0].contains("error"));
        QCOMPARE(answers[1], QJsonObject({{"result", 1}}));
        QCOMPARE(answers[2], QJsonObject({{"result", 1}}));
        // Only the second stream reached the callback.
        QCOMPARE(calls, 1);
    }

    void manifests()
    {
        QTemporaryDir home;
        // Points HOME at an empty folder and unsets XDG_CONFIG_HOME, so the Chromium manifest
        // lands under HOME/.config.
        qputenv("HOME", home.path().toUtf8());
        qunsetenv("XDG_CONFIG_HOME");
        QString error;
        const QStringList written = registerHost(QStringLiteral("/opt/t/snagwick"), &error);
        // One manifest for Chromium and one for Firefox, in that order.
        QCOMPARE(written,
                 (QStringList {home.filePath(".config/chromium/NativeMessagingHosts/snagwick.newnode.json"),
                               home.filePath(".mozilla/native-messaging-hosts/snagwick.newnode.json")}));
        for (const QString& path : written) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QJsonObject m = QJsonDocument::fromJson(f.readAll()).object();
            QCOMPARE(m.value("name").toString(), QStringLiteral("snagwick.newnode"));
            QCOMPARE(m.value("path").toString(), QStringLiteral("/opt/t/snagwick"));
            QCOMPARE(m.value("type").toString(), QStringLiteral("stdio"));
            // Exactly one of the two keys is present: Chromium manifests list allowed_origins,
            // Firefox manifests list allowed_extensions.
            QVERIFY(m.contains("allowed_origins") != m.contains("allowed_extensions"));
        }
        // Unregistering returns the same paths it removed, without an error.
        QCOMPARE(unregisterHost(&error), written);
        QVERIFY(error.isEmpty());
        for (const QString& path : written)
            QVERIFY(!QFile::exists(path));
        // A second unregister finds nothing, returns an empty list and does not fail.
        QCOMPARE(unregisterHost(&error), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestNativeHost)
#include "test_native_host.moc"
