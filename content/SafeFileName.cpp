#include "content/SafeFileName.h"

namespace tallowmere {

QString safeFileName(const QString& title)
{
    if (title.isEmpty() || title == QLatin1String(".") || title == QLatin1String(".."))
        return QStringLiteral("_");
    QString name = title;
    for (QChar& c : name) {
        if (c == u'/' || c == QChar(0))
            c = u'_';
    }
    return name;
}

namespace {

// Bytes of one character (or surrogate pair) in UTF-8.
qsizetype utf8Bytes(char32_t c)
{
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

// The longest start of text that takes at most budget bytes of UTF-8.
QString utf8Head(const QString& text, qsizetype budget)
{
    qsizetype used = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        char32_t c = text.at(i).unicode();
        qsizetype units = 1;
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            units = 2;
        }
        const qsizetype bytes = utf8Bytes(c);
        if (used + bytes > budget)
            break;
        used += bytes;
        i += units;
    }
    return text.left(i);
}

} // namespace

QString fitFileName(const QString& name)
{
    if (name.size() * 3 <= kFileNameBytes || name.toUtf8().size() <= kFileNameBytes)
        return name;
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString ext = dot > 0 && name.size() - dot <= kKeptExtension ? name.mid(dot) : QString();
    const QString stem = name.left(name.size() - ext.size());
    return utf8Head(stem, kFileNameBytes - ext.toUtf8().size()) + ext;
}

} // namespace tallowmere
