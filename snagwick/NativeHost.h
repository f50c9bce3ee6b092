#pragma once
// The native-messaging host that a browser extension starts: it reads the
// browser's messages from its input, each a 32-bit length in native byte order
// followed by that many bytes of UTF-8 JSON, {"list":[address, title],
// "type":N}, hands each capture to the bridge and answers each message in the
// same framing: {"result":1} when handed over, {"error":"..."} (with "result"
// when the bridge itself failed) otherwise. Malformed messages get an error
// answer and the host reads on; a message larger than any capture needs gets
// an error answer and ends the host, since its bytes cannot be trusted.
//
// A page the browser hands over whole travels as a stream of messages, each
// well under the browsers' limits: {"begin":{"kind":"archive"|"text",
// "url":..., "title":..., "size":N, "chunks":K}}, then K messages
// {"chunk":i,"data":"base64"} numbered from 0, then {"end":K,"sha256":"hex"}.
// The checksum may come in "begin" instead; the browser computes it while the
// parts travel, so it sends it with "end". The bytes go to a file of mode 0600
// in the runtime folder; only a stream that arrives in order, whole and with
// its checksum is handed to the program (answer {"result":1} after "end"). A
// refused stream gets one {"error":"..."} answer, its file is removed and its
// remaining messages are passed over until the next "begin".

#include <QByteArray>
#include <QString>
#include <QJsonObject>
#include <QVariantList>

#include <QTemporaryFile>

#include <functional>
#include <memory>

struct evp_md_ctx_st; // OpenSSL's EVP_MD_CTX

namespace tallowmere {

// The largest message taken: a part of a page in base64 with room to spare.
inline constexpr qint64 kMaxHostMessage = 4 * 1024 * 1024;

// The bridge as the host calls it: result code, and a reason when it failed.
using HostAddNode = std::function<qint32(const QVariantList& list, qint32 type, QString* error)>;
// The bridge's AddCapture: result code, and a reason when it failed.
using HostAddCapture = std::function<qint32(const QString& path, const QString& kind, const QString& url,
                                            const QString& title, QString* error)>;
// Reads exactly size bytes; false when the input ends first.
using HostRead = std::function<bool(char* data, qint64 size)>;
using HostWrite = std::function<void(const QByteArray& bytes)>;

// The JSON answer to one message's bytes.
QByteArray hostAnswer(const QByteArray& message, const HostAddNode& addnode);

// A message in the browser's framing.
QByteArray hostFrame(const QByteArray& json);

// One page stream at a time, written to a file in folder and handed to
// addCapture when whole. limit: the largest page taken, in bytes.
class CaptureStream {
public:
    CaptureStream(QString folder, qint64 limit, HostAddCapture addCapture);
    ~CaptureStream();

    // True for a message of the stream ("begin", "chunk" or "end").
    static bool isStreamMessage(const QJsonObject& message);
    // The answer to a stream message; empty when none is due (a chunk taken,
    // or one of a refused stream passed over).
    QByteArray answer(const QJsonObject& message);

    // The same for a message's bytes when they are a part in the form the
    // browser writes ({"chunk":i,"data":"base64"}, nothing else): its base64
    // is decoded where it lies, without a JSON document in between. False
    // when the bytes are of another form; the caller parses them then.
    bool answerPart(const QByteArray& message, QByteArray* answer);

private:
    QByteArray begin(const QJsonObject& header);
    QByteArray chunk(const QJsonObject& message);
    QByteArray part(qint64 index, const char* base64, qsizetype size);
    QByteArray end(const QJsonObject& message);
    QByteArray refuse(const QString& why);
    void drop();

    QString m_folder;
    qint64 m_limit;
    HostAddCapture m_addCapture;
    std::unique_ptr<QTemporaryFile> m_file; // null while no stream is open
    bool m_refused = false;                 // pass messages over until the next begin
    QString m_kind, m_url, m_title;
    QByteArray m_sha256;
    // OpenSSL's SHA-256, which uses the processor's instructions for it.
    std::unique_ptr<::evp_md_ctx_st, void (*)(::evp_md_ctx_st*)> m_hash;
    qint64 m_size = 0, m_written = 0;
    qint64 m_chunks = 0, m_next = 0;
};

// Serves messages until the input ends. 0 at a clean end (between messages),
// 1 when the input broke off inside a message or a message was too large.
int serveHostMessages(const HostRead& read, const HostWrite& write, const HostAddNode& addnode);
// The same, with page streams served by stream.
int serveHostMessages(const HostRead& read, const HostWrite& write, const HostAddNode& addnode, CaptureStream& stream);

} // namespace tallowmere
