#pragma once
// What crosses between the capture bridge and the program: the names of the
// automation service on the session bus, and the capture string, the one
// command-line argument with which a capture can start the program (the
// requested type code in decimal, "|" where the address begins with a digit,
// the page address, "()", the page title; no quoting inside). Header-only, so
// that the bridge writes exactly what the program reads without linking it.

#include <QByteArray>
#include <QString>

#include <optional>

namespace tallowmere {

inline constexpr const char* kNewNodeService = "Brambook.NewNode";
inline constexpr const char* kNewNodePath = "/NewNode";
inline constexpr const char* kNewNodeInterface = "Brambook.INewNode";
// AddNode's results: S_FALSE once the capture has been handed to the add
// operation and stored, S_OK for a list of lists, which changes nothing, and
// for a capture that stored nothing (over the bus an error with the reason).
inline constexpr int kAddNodeDone = 1;
inline constexpr int kAddNodeIgnored = 0;

struct CaptureRequest {
    QString address;
    QString title;
    qint32 typeCode = 0;
    // A page the browser handed over whole (AddCapture), stored in place of a
    // load of the address: the archive's bytes (code 8) or the document (code
    // 5) with its visible text. Never part of the capture string.
    std::optional<QByteArray> page;
    QString pageText;
};

// Ends the type code where the address would otherwise continue it: written
// only before an address that begins with a digit (or with this mark), so a
// capture string of any other address reads as it always has.
inline constexpr char16_t kCodeEnd = u'|';

inline bool isAsciiDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// A NUL cannot travel inside a command-line argument or a D-Bus string: either
// would end the text there. Both ways carry U+FFFD in its place, so the rest
// of an address or title arrives.
inline QString withoutNul(QString text)
{
    text.replace(QChar(u'\0'), QChar(0xFFFD));
    return text;
}

// One command-line argument holds at most 131,072 bytes on Linux, its
// terminating NUL included.
inline constexpr qsizetype kMaxCaptureArgument = 131072 - 1;

inline QString makeCaptureString(qint32 typeCode, const QString& address, const QString& title)
{
    QString text = QString::number(typeCode);
    if (!address.isEmpty() && (isAsciiDigit(address.front()) || address.front() == kCodeEnd))
        text += kCodeEnd;
    return text + address + QStringLiteral("()") + title;
}

// The type code is an optional "-" and all the digits that lead the string, so
// -1 and codes above 9 travel whole; a "|" right behind them ends the code and
// belongs to neither code nor address. A string that does not begin with a
// digit (or "-" and a digit) gives code 0 and its address starts at its second
// character; so does a number too large for 32 bits. The address runs up to
// the first "()" and the title is everything behind it; without "()" the
// address is empty and the title is all that follows the type code.
inline CaptureRequest parseCaptureString(const QString& text)
{
    CaptureRequest r;
    qsizetype pos = 0;
    if (text.startsWith(u'-'))
        pos = 1;
    qsizetype end = pos;
    while (end < text.size() && isAsciiDigit(text.at(end)))
        ++end;
    qsizetype rest = 0;
    if (end > pos) {
        bool ok = false;
        const qint32 code = text.left(end).toInt(&ok);
        r.typeCode = ok ? code : 0;
        rest = end < text.size() && text.at(end) == kCodeEnd ? end + 1 : end;
    } else {
        rest = qMin<qsizetype>(1, text.size());
    }
    const qsizetype separator = text.indexOf(QLatin1String("()"), rest);
    if (separator < 0) {
        r.title = text.mid(rest);
    } else {
        r.address = text.mid(rest, separator - rest);
        r.title = text.mid(separator + 2);
    }
    return r;
}

// True when the capture travels whole as one command-line argument: its
// capture string fits and reads back as the request (an address holding "()"
// or a NUL does not).
inline bool fitsCommandLine(const CaptureRequest& request)
{
    const QString text = makeCaptureString(request.typeCode, request.address, request.title);
    if (text.contains(QChar(u'\0')) || text.toLocal8Bit().size() > kMaxCaptureArgument)
        return false;
    const CaptureRequest back = parseCaptureString(text);
    return back.typeCode == request.typeCode && back.address == request.address && back.title == request.title;
}

} // namespace tallowmere
