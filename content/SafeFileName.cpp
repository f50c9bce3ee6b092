#include "content/SafeFileName.h"

#include <QCryptographicHash>

#include <algorithm>

namespace tallowmere {

namespace {

// A companion folder takes the name with ".files" or "_files" in place of its
// extension; that name must fit as well.
constexpr int kCompanionSuffixBytes = 6;
// What follows the last "." counts as the extension only when this short; a
// longer tail is part of the title ("Release 1.2 of the ...").
constexpr int kLongestExtensionBytes = 16;

int utf8Length(const QString& text)
{
    return int(text.toUtf8().size());
}

// The longest start of text that has at most maxBytes of UTF-8, cut between
// characters (a pair of surrogates stays whole).
QString headOf(const QString& text, int maxBytes)
{
    int bytes = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        const char16_t c = text.at(i).unicode();
        const int size = pair ? 4 : c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
        if (bytes + size > maxBytes)
            break;
        bytes += size;
        i += pair ? 2 : 1;
    }
    return text.left(i);
}

QString fitted(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    QString ext = dot > 0 ? name.mid(dot) : QString();
    if (utf8Length(ext) > kLongestExtensionBytes)
        ext.clear();
    const QString stem = name.left(name.size() - ext.size());
    const int room = kMaxFileNameBytes - std::max(utf8Length(ext), kCompanionSuffixBytes);
    if (utf8Length(stem) <= room)
        return name;
    const QString mark = u'~'
        + QString::fromLatin1(QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256).toHex().left(8));
    return headOf(stem, room - int(mark.size())) + mark + ext;
}

} // namespace

QString safeFileName(const QString& title)
{
    if (title.isEmpty() || title == QLatin1String(".") || title == QLatin1String(".."))
        return QStringLiteral("_");
    QString name = title;
    for (QChar& c : name) {
        if (c == u'/' || c == QChar(0))
            c = u'_';
    }
    return fitted(name);
}

QString numberedFileName(const QString& name, int n)
{
    const QString label = QStringLiteral(" (%1)").arg(n);
    const qsizetype dot = name.lastIndexOf(u'.');
    QString ext = dot > 0 ? name.mid(dot) : QString();
    QString stem = name.left(name.size() - ext.size());
    // Room for the name and for its companion folder's, as safeFileName leaves it.
    int room = kMaxFileNameBytes - utf8Length(label) - std::max(utf8Length(ext), kCompanionSuffixBytes);
    if (room < 1) {
        // An extension of most of the name: the extension gives way instead.
        ext = headOf(ext, kMaxFileNameBytes - utf8Length(label) - utf8Length(stem));
        room = utf8Length(stem);
    }
    return headOf(stem, room) + label + ext;
}

} // namespace tallowmere
