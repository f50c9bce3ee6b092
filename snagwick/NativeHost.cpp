/*
 * Serves the native-messaging host: it reads length-framed messages, answers each in the same
 * framing, and routes them three ways. Bytes shaped exactly like a page part go straight to
 * `CaptureStream::answerPart`, which decodes the base64 in place. Other stream messages are parsed
 * as JSON and go to `CaptureStream::answer`. Everything else goes to `hostAnswer`, which checks
 * the list and type and calls the bridge. A `CaptureStream` holds one page at a time: a temporary
 * file, a running SHA-256 and counts of bytes and parts. `begin` resets them, each part must come
 * in order and stay within the announced size, and `end` checks the counts and checksum before the
 * file's path goes to the bridge.
 */
#include "snagwick/NativeHost.h"

#include "common/CaptureTrace.h"
#include "capture/PageHandover.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <QDir>
#include <QFile>

#include <openssl/evp.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace tallowmere {

namespace {

QByteArray errorAnswer(const QString& text)
{
    return QJsonDocument(QJsonObject {{QStringLiteral("error"), text}}).toJson(QJsonDocument::Compact);
}

bool isChecksum(const QByteArray& hex)
{
    // fromHex skips non-hex characters and toHex writes lowercase, so the round trip equals the
    // input only for lowercase hex; callers lower the text first.
    return hex.size() == 64 && QByteArray::fromHex(hex).toHex() == hex;
}

// A whole number held by a JSON value, or -1.
qint64 wholeNumber(const QJsonValue& value)
{
    // A value that is not a number reads as -1, and the 9e15 bound keeps it below 2^53, where
    // doubles hold every whole number. Example: 3 gives 3, while 3.5 and "3" give -1.
    const double n = value.toDouble(-1);
    return value.isDouble() && n >= 0 && n <= 9.0e15 && std::trunc(n) == n ? qint64(n) : -1;
}

bool isBase64Digit(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Strict base64 (groups of four, "=" only as the padding of the last group)
// decoded by OpenSSL, which is several times faster than QByteArray's
// decoder on a page of megabytes. False when the text is not base64.
bool decodeBase64(const char* text, qsizetype size, QByteArray* bytes)
{
    if (size % 4 != 0)
        return false;
    if (size == 0) {
        bytes->clear();
        return true;
    }
    // OpenSSL refuses any other character, but passes over white space at
    // either end and reads "=" anywhere as padding.
    qsizetype padding = 0;
    // Example: "TWE=" has padding 1; 'T' and 'E' are digits and no '=' comes earlier. The buffer
    // of 3 receives 'M', 'a' and a zero byte, and the chop leaves "Ma".
    while (padding < 2 && text[size - 1 - padding] == '=')
        ++padding;
    // Checking the first and last real digits keeps OpenSSL from skipping white space at the ends.
    // The memchr rejects any "=" before the trailing padding, including a third "=".
    if (!isBase64Digit(text[0]) || !isBase64Digit(text[size - 1 - padding])
        || std::memchr(text, '=', size_t(size - padding)))
        return false;
    bytes->resize(size / 4 * 3);
    if (EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes->data()), reinterpret_cast<const unsigned char*>(text),
                        int(size))
        < 0)
        return false;
    bytes->chop(padding); // OpenSSL counts the padding as bytes
    return true;
}

// The whole number of decimal digits from at up to the first non-digit; -1
// for none or too many.
qint64 digitsAt(const QByteArray& text, qsizetype& at)
{
    const qsizetype start = at;
    qint64 n = 0;
    // At most 15 digits are read, which keeps n exact; a 16th digit makes the result -1.
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 15)
        n = n * 10 + (text[at++] - '0');
    const bool leadingZero = at - start > 1 && text[start] == '0'; // not a JSON number
    // Example: "12," read from 0 gives 12 and leaves at on the comma; "07" and an empty run give
    // -1, while "0" alone gives 0.
    return at == start || leadingZero || (at < text.size() && text[at] >= '0' && text[at] <= '9') ? -1 : n;
}

} // namespace

CaptureStream::CaptureStream(QString folder, qint64 limit, HostAddCapture addCapture)
    : m_folder(std::move(folder)), m_limit(limit), m_addCapture(std::move(addCapture)),
      m_hash(EVP_MD_CTX_new(), EVP_MD_CTX_free)
{
}

CaptureStream::~CaptureStream() = default;

bool CaptureStream::isStreamMessage(const QJsonObject& message)
{
    return message.contains(QLatin1String("begin")) || message.contains(QLatin1String("chunk"))
        || message.contains(QLatin1String("end"));
}

QByteArray CaptureStream::answer(const QJsonObject& message)
{
    // A "begin" is served even after a refusal, since it is the only way out of the refused state.
    if (message.contains(QLatin1String("begin")))
        return begin(message.value(QLatin1String("begin")).toObject());
    if (m_refused)
        return {};
    if (!m_file)
        return refuse(QStringLiteral("A part of a page arrived with no page begun; nothing was stored."));
    // The caller has checked isStreamMessage, so a message with neither "begin" nor "chunk" is
    // taken as an "end".
    if (message.contains(QLatin1String("chunk")))
        return chunk(message);
    return end(message);
}

void CaptureStream::drop()
{
    // Destroying the QTemporaryFile deletes its file while auto-removal is on; end() turns it off
    // before the handover.
    m_file.reset(); // removes the file
    EVP_DigestInit_ex(m_hash.get(), EVP_sha256(), nullptr);
    m_written = m_next = 0;
}

QByteArray CaptureStream::refuse(const QString& why)
{
    drop();
    // Only the refusing message is answered; the stream's later messages get empty answers from
    // answer and answerPart.
    m_refused = true;
    return errorAnswer(why);
}

QByteArray CaptureStream::begin(const QJsonObject& header)
{
    // A "begin" in the middle of a stream discards the unfinished page and its file.
    drop();
    m_refused = false;
    m_kind = header.value(QLatin1String("kind")).toString();
    m_url = header.value(QLatin1String("url")).toString();
    m_title = header.value(QLatin1String("title")).toString();
    m_size = wholeNumber(header.value(QLatin1String("size")));
    m_chunks = wholeNumber(header.value(QLatin1String("chunks")));
    // The checksum is lowered so uppercase hex passes isChecksum; without "sha256" it stays empty,
    // and end must then bring one.
    m_sha256 = header.value(QLatin1String("sha256")).toString().toLatin1().toLower();
    if (!m_addCapture)
        return refuse(QStringLiteral("This host takes no pages; nothing was stored."));
    if (m_kind != QLatin1String(kCaptureKindArchive) && m_kind != QLatin1String(kCaptureKindText))
        return refuse(QStringLiteral("\"kind\" must be \"archive\" or \"text\"; nothing was stored."));
    if (m_size < 0 || m_chunks < 0)
        return refuse(QStringLiteral("A page must begin with its size and its number of parts; nothing was stored."));
    if (header.contains(QLatin1String("sha256")) && !isChecksum(m_sha256))
        return refuse(QStringLiteral("The page's SHA-256 checksum is not 64 hexadecimal digits; nothing was stored."));
    // Example: a size of 5000000 with a limit of 4000000 is refused before any file is made.
    if (m_size > m_limit)
        return refuse(captureTooLarge(m_size));
    if (m_folder.isEmpty() || !QDir().mkpath(m_folder))
        return refuse(QStringLiteral("There is no private runtime folder (XDG_RUNTIME_DIR) to hand the page over in; "
                                     "nothing was stored."));
    // QTemporaryFile makes its file readable and writable by its owner only.
    auto file = std::make_unique<QTemporaryFile>(
        QDir(m_folder).filePath(QLatin1String(kHandoverPrefix) + QStringLiteral("XXXXXX.capture")));
    if (!file->open())
        return refuse(QStringLiteral("The page could not be written to %1: %2; nothing was stored.")
                          .arg(m_folder, file->errorString()));
    m_file = std::move(file);
    return {};
}

bool CaptureStream::answerPart(const QByteArray& message, QByteArray* answer)
{
    static constexpr char kHead[] = "{\"chunk\":";
    static constexpr char kData[] = ",\"data\":\"";
    if (!message.startsWith(kHead) || !message.endsWith("\"}"))
        return false;
    // Example: for {"chunk":3,"data":"TWE="} (25 bytes) at starts at 9, digitsAt gives 3 and
    // leaves at on 10, and the data runs from 19 to 23, giving "TWE=".
    qsizetype at = sizeof kHead - 1;
    const qint64 index = digitsAt(message, at);
    if (index < 0 || message.indexOf(kData, at) != at)
        return false;
    const qsizetype from = at + qsizetype(sizeof kData - 1);
    const qsizetype to = message.size() - 2;
    // The first quote after the data must be the closing one.
    if (to < from || message.indexOf('"', from) != to || message.indexOf('\\', from) >= 0)
        return false; // a quote or an escape inside: JSON decides
    // These branches give the same answers as answer() does on the JSON path.
    if (m_refused)
        *answer = {};
    else if (!m_file)
        *answer = refuse(QStringLiteral("A part of a page arrived with no page begun; nothing was stored."));
    else
        *answer = part(index, message.constData() + from, to - from);
    return true;
}

QByteArray CaptureStream::chunk(const QJsonObject& message)
{
    const QByteArray data = message.value(QLatin1String("data")).toString().toLatin1();
    // A missing or fractional index reads as -1 and fails the order check in part(). Characters
    // outside Latin-1 become '?', which the base64 check refuses.
    return part(wholeNumber(message.value(QLatin1String("chunk"))), data.constData(), data.size());
}

QByteArray CaptureStream::part(qint64 index, const char* base64, qsizetype size)
{
    if (index != m_next)
        return refuse(QStringLiteral("Part %1 of the page arrived where part %2 was due: the parts are out of order; "
                                     "nothing was stored.")
                          .arg(index)
                          .arg(m_next));
    QByteArray decoded;
    if (!decodeBase64(base64, size, &decoded))
        return refuse(QStringLiteral("Part %1 of the page is not base64; nothing was stored.").arg(index));
    // Checking before writing keeps the file from ever growing past the announced size.
    if (m_written + decoded.size() > m_size)
        return refuse(
            QStringLiteral("The page holds more than the %1 bytes it announced; nothing was stored.").arg(m_size));
    if (m_file->write(decoded) != decoded.size())
        return refuse(QStringLiteral("The page could not be written to %1: %2; nothing was stored.")
                          .arg(m_file->fileName(), m_file->errorString()));
    // The hash takes the bytes only after they are written, so it always covers exactly the file's
    // contents.
    EVP_DigestUpdate(m_hash.get(), decoded.constData(), size_t(decoded.size()));
    m_written += decoded.size();
    if (m_next++ == 0)
        traceCapture("host: first part written");
    return {};
}

QByteArray CaptureStream::end(const QJsonObject& message)
{
    // Example: with size 10 and chunks 2, the stream must end as {"end":2} after parts 0 and 1
    // have delivered 10 bytes.
    if (wholeNumber(message.value(QLatin1String("end"))) != m_chunks || m_next != m_chunks || m_written != m_size)
        return refuse(QStringLiteral("The page ended short: %1 of its %2 bytes in %3 of its %4 parts arrived; "
                                     "nothing was stored.")
                          .arg(m_written)
                          .arg(m_size)
                          .arg(m_next)
                          .arg(m_chunks));
    if (message.contains(QLatin1String("sha256"))) {
        const QByteArray given = message.value(QLatin1String("sha256")).toString().toLatin1().toLower();
        // A checksum given both at begin and at end must agree; one given only at end becomes the
        // one to check.
        if (!m_sha256.isEmpty() && given != m_sha256)
            return refuse(QStringLiteral("The page's SHA-256 checksum at its end differs from the one at its begin; "
                                         "nothing was stored."));
        m_sha256 = given;
    }
    if (!isChecksum(m_sha256))
        return refuse(QStringLiteral("A page must come with its SHA-256 checksum (64 hexadecimal digits) at its begin "
                                     "or its end; nothing was stored."));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestSize = 0;
    EVP_DigestFinal_ex(m_hash.get(), digest, &digestSize);
    // m_sha256 is lowercase and toHex writes lowercase, so the comparison ignores the case the
    // browser used.
    if (QByteArray(reinterpret_cast<const char*>(digest), digestSize).toHex() != m_sha256)
        return refuse(QStringLiteral("The page's bytes do not match its SHA-256 checksum; nothing was stored."));
    if (!m_file->flush())
        return refuse(QStringLiteral("The page could not be written to %1: %2; nothing was stored.")
                          .arg(m_file->fileName(), m_file->errorString()));
    // From here the program owns the file: it reads and removes it.
    const QString path = m_file->fileName();
    // Auto-removal is turned off first so that closing and releasing the file keep it on disk for
    // the bridge.
    m_file->setAutoRemove(false);
    m_file->close();
    m_file.reset();
    // m_file is already null, so this only resets the hash and counters; a part arriving after
    // this finds no page begun.
    drop();
    traceCapture("host: file complete, bus call");
    QString error;
    const qint32 result = m_addCapture(path, m_kind, m_url, m_title, &error);
    traceCapture("host: bus answer");
    QFile::remove(path); // gone already when the program took it
    QJsonObject answer {{QStringLiteral("result"), result}};
    if (result < 0)
        answer.insert(QStringLiteral("error"),
                      error.isEmpty() ? QStringLiteral("The page could not be handed over.") : error);
    return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}

QByteArray hostAnswer(const QByteArray& message, const HostAddNode& addnode)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(message, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return errorAnswer(QStringLiteral("The message is not JSON: ") + parseError.errorString());
    if (!doc.isObject())
        return errorAnswer(QStringLiteral("The message must be an object {\"list\":[address, title], \"type\":N}."));
    const QJsonObject object = doc.object();

    const QJsonValue list = object.value(QStringLiteral("list"));
    // An empty list is refused here, before the bridge is called.
    if (!list.isArray() || list.toArray().isEmpty())
        return errorAnswer(QStringLiteral("\"list\" must be an array holding the page address and title."));
    QVariantList pList;
    for (const QJsonValue& element : list.toArray()) {
        if (element.isString())
            pList << element.toString();
        else if (element.isDouble())
            pList << element.toVariant().toString();
        else
            return errorAnswer(QStringLiteral("The elements of \"list\" must be text."));
    }

    const QJsonValue type = object.value(QStringLiteral("type"));
    const double code = type.toDouble(std::numeric_limits<double>::quiet_NaN());
    // NaN, the fallback for a non-number, fails the whole-number test as well. Example: 3 passes,
    // while 2.5 and 3e10 are refused.
    if (!type.isDouble() || std::trunc(code) != code || code < std::numeric_limits<qint32>::min()
        || code > std::numeric_limits<qint32>::max())
        return errorAnswer(QStringLiteral("\"type\" must be a whole number (the requested type code)."));

    QString error;
    const qint32 result = addnode(pList, qint32(code), &error);
    QJsonObject answer {{QStringLiteral("result"), result}};
    if (result < 0)
        answer.insert(QStringLiteral("error"),
                      error.isEmpty() ? QStringLiteral("The page could not be handed over.") : error);
    return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}

QByteArray hostFrame(const QByteArray& json)
{
    const quint32 size = quint32(json.size());
    QByteArray framed(sizeof size, Qt::Uninitialized);
    // The length is copied in native byte order, the same way serveHostMessages reads it.
    std::memcpy(framed.data(), &size, sizeof size);
    return framed + json;
}

int serveHostMessages(const HostRead& read, const HostWrite& write, const HostAddNode& addnode)
{
    // With no folder, a limit of 0 and no addCapture, every "begin" is refused with "This host
    // takes no pages", and the stream's later messages are passed over.
    CaptureStream none(QString(), 0, nullptr);
    return serveHostMessages(read, write, addnode, none);
}

int serveHostMessages(const HostRead& read, const HostWrite& write, const HostAddNode& addnode, CaptureStream& stream)
{
    for (;;) {
        quint32 size = 0;
        // Input ending at a length boundary is the normal way for the host to stop.
        if (!read(reinterpret_cast<char*>(&size), sizeof size))
            return 0;
        if (size > kMaxHostMessage) {
            write(hostFrame(
                errorAnswer(QStringLiteral("The message of %1 bytes is larger than the %2 bytes a capture may take.")
                                .arg(size)
                                .arg(kMaxHostMessage))));
            // The framing is lost after an oversized length, so the host stops rather than reading
            // on.
            return 1;
        }
        QByteArray message(qsizetype(size), Qt::Uninitialized);
        // A zero length leaves an empty message, which hostAnswer answers as not JSON.
        if (size > 0 && !read(message.data(), size)) {
            write(hostFrame(errorAnswer(QStringLiteral("The message ends before its %1 bytes.").arg(size))));
            return 1;
        }
        // The parts of a page are nearly all of its bytes: they skip the JSON document.
        QByteArray answer;
        if (stream.answerPart(message, &answer)) {
            if (!answer.isEmpty())
                write(hostFrame(answer));
            continue;
        }
        const QJsonDocument doc = QJsonDocument::fromJson(message);
        if (doc.isObject() && CaptureStream::isStreamMessage(doc.object())) {
            const QByteArray answer = stream.answer(doc.object());
            if (!answer.isEmpty())
                write(hostFrame(answer));
            continue;
        }
        // hostAnswer parses the bytes again so that it can report the parse error itself.
        write(hostFrame(hostAnswer(message, addnode)));
    }
}

} // namespace tallowmere
