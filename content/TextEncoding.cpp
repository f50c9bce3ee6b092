#include "content/TextEncoding.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <langinfo.h>
#include <uchardet.h>

#include <memory>

namespace tallowmere {

namespace {

struct Bom {
    QByteArrayView mark;
    const char* encoding;
};

// UTF-32 LE first: its mark begins with UTF-16 LE's.
const Bom kBoms[] = {
    {QByteArrayView("\xff\xfe\x00\x00", 4), "UTF-32LE"}, {QByteArrayView("\x00\x00\xfe\xff", 4), "UTF-32BE"},
    {QByteArrayView("\xef\xbb\xbf", 3), "UTF-8"},        {QByteArrayView("\xff\xfe", 2), "UTF-16LE"},
    {QByteArrayView("\xfe\xff", 2), "UTF-16BE"},
};

// The text of bytes read by the named encoding, when they read without an
// error and the text encodes back to the very same bytes.
std::optional<QString> roundTrip(QByteArrayView bytes, const char* encoding)
{
    // A mark of its own was taken off already: any further one is text.
    QStringDecoder decoder(encoding, QStringConverter::Flag::ConvertInitialBom);
    QStringEncoder encoder(encoding);
    if (!decoder.isValid() || !encoder.isValid())
        return std::nullopt;
    QString text = decoder.decode(bytes);
    // A lone surrogate would not survive the text's way into the archive (UTF-8).
    if (decoder.hasError() || text.contains(QChar(u'\0')) || !QStringView(text).isValidUtf16())
        return std::nullopt;
    const QByteArray back = encoder.encode(text);
    if (encoder.hasError() || QByteArrayView(back) != bytes)
        return std::nullopt;
    return text;
}

QByteArray detected(const QByteArray& bytes)
{
    const std::unique_ptr<std::remove_pointer_t<uchardet_t>, void (*)(uchardet_t)> detector(uchardet_new(),
                                                                                            uchardet_delete);
    if (!detector || uchardet_handle_data(detector.get(), bytes.constData(), size_t(bytes.size())) != 0)
        return {};
    uchardet_data_end(detector.get());
    return QByteArray(uchardet_get_charset(detector.get()));
}

} // namespace

std::optional<DecodedText> decodeText(const QByteArray& bytes)
{
    for (const Bom& bom : kBoms) {
        if (!bytes.startsWith(bom.mark))
            continue;
        // A mark decides: bytes that do not read by it are no text of its.
        if (std::optional<QString> text = roundTrip(QByteArrayView(bytes).sliced(bom.mark.size()), bom.encoding))
            return DecodedText {std::move(*text), bom.encoding};
        return std::nullopt;
    }
    // Without a mark a NUL byte means binary: no 8-bit text holds one.
    if (bytes.contains('\0'))
        return std::nullopt;
    if (std::optional<QString> text = roundTrip(bytes, "UTF-8"))
        return DecodedText {std::move(*text), "UTF-8"};
    QByteArray guess = detected(bytes);
    // Bytes 0x80 to 0x9F are controls in Latin-1 that no text holds, but
    // Windows' letters and signs (the euro, quotes) in windows-1252, which
    // reads every other byte the same.
    if (guess == "ISO-8859-1")
        guess = "windows-1252";
    if (!guess.isEmpty() && guess != "ASCII") {
        if (std::optional<QString> text = roundTrip(bytes, guess.constData()))
            return DecodedText {std::move(*text), guess};
    }
    const QByteArray locale(nl_langinfo(CODESET));
    if (!locale.isEmpty() && locale != guess) {
        if (std::optional<QString> text = roundTrip(bytes, locale.constData()))
            return DecodedText {std::move(*text), locale};
    }
    return std::nullopt;
}

} // namespace tallowmere
