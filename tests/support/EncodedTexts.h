#pragma once
// Text files in the common encodings, each with a character that only its
// encoding gives (or any beyond Latin-1, for the Unicode ones), lines ending
// in CR LF as stored texts end them.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringEncoder>

namespace tallowmere::test {

struct EncodedText {
    const char* name;
    QByteArray bytes; // the file
    QString text;     // what it reads as
};

inline QList<EncodedText> encodedTexts()
{
    const auto encoded = [](const char* encoding, const QString& text) {
        QStringEncoder encoder(encoding);
        return QByteArray(encoder.encode(text));
    };
    const QString mixed = QStringLiteral("Ça coûte 5 €\r\n中文 Ω 😀\r\n");
    const QString latin = QStringLiteral("Déjà vu au café\r\n");
    const QString windows = QStringLiteral("Prix : 100 € – « déjà vu »\r\nLigne deux");
    const QString japanese = QStringLiteral("日本語のテキスト：こんにちは、世界。カタカナ\r\n");
    const QString chinese = QStringLiteral("中文文本：你好，世界。这是一个测试。\r\n");
    return {
        {"utf-8", mixed.toUtf8(), mixed},
        {"utf-8 with mark", "\xef\xbb\xbf" + mixed.toUtf8(), mixed},
        {"utf-16 le with mark", "\xff\xfe" + encoded("UTF-16LE", mixed), mixed},
        {"utf-16 be with mark", "\xfe\xff" + encoded("UTF-16BE", mixed), mixed},
        {"utf-32 le with mark", QByteArray("\xff\xfe\0\0", 4) + encoded("UTF-32LE", mixed), mixed},
        {"utf-32 be with mark", QByteArray("\0\0\xfe\xff", 4) + encoded("UTF-32BE", mixed), mixed},
        {"latin-1", encoded("ISO-8859-1", latin), latin},
        {"windows-1252", encoded("windows-1252", windows), windows},
        {"shift-jis", encoded("Shift_JIS", japanese), japanese},
        {"gbk", encoded("GBK", chinese), chinese},
    };
}

} // namespace tallowmere::test
