/*
 * A byte stream cipher. Each output byte is the input XORed with the high byte of a 16-bit key
 * word, and the key word then advances with the enciphered byte, C1 and C2, so deciphering with
 * the same three values reverses it. TXEncrypt seals a text with a time stamp into exactly 30
 * enciphered bytes and opens it again. The stored-password helpers encipher Latin-1 text and carry
 * it as Base64.
 */
#include "util/QVEncrypt.h"

#include "util/DateTime.h"
#include "util/FormatText.h"

namespace qv {

void TEncrypt::Encipher(const quint8* source, quint8* dest, int count) const {
    quint16 k = Key;
    for (int i = 0; i < count; ++i) {
        const quint8 c = source[i] ^ quint8(k >> 8);
        dest[i] = c;
        // Computed in 32 bits and cut to 16, so the key word wraps modulo 65536.
        k = quint16((quint32(k) + c) * C1 + C2);
    }
}

void TEncrypt::Decipher(const quint8* source, quint8* dest, int count) const {
    quint16 k = Key;
    for (int i = 0; i < count; ++i) {
        const quint8 c = source[i];
        dest[i] = c ^ quint8(k >> 8);
        // The key word advances with the enciphered byte in both directions.
        k = quint16((quint32(k) + c) * C1 + C2);
    }
}

QByteArray TEncrypt::Encipher(const QByteArray& plain) const {
    QByteArray out(plain.size(), Qt::Uninitialized);
    Encipher(reinterpret_cast<const quint8*>(plain.constData()),
             reinterpret_cast<quint8*>(out.data()), int(plain.size()));
    return out;
}

QByteArray TEncrypt::Decipher(const QByteArray& cipher) const {
    QByteArray out(cipher.size(), Qt::Uninitialized);
    Decipher(reinterpret_cast<const quint8*>(cipher.constData()),
             reinterpret_cast<quint8*>(out.data()), int(cipher.size()));
    return out;
}

QByteArray TXEncrypt::Seal(const QString& text) const {
    const QString stamp = FormatText("%j", {NowSeconds()});
    // Single-byte form; characters beyond Latin-1 cannot be kept and become '?'.
    QByteArray plain = (text + QLatin1Char(':') + stamp).toLatin1();
    // Cut or extend to 30 bytes; the filler lies after the stamp and is never read.
    plain = plain.left(kSealedSize);
    if (plain.size() < kSealedSize)
        plain.append(QByteArray(kSealedSize - plain.size(), ' '));
    return Encipher(plain);
}

bool TXEncrypt::Open(const QByteArray& value, QString& text, QString* stamp) const {
    text.clear();
    if (stamp)
        stamp->clear();
    // Only the length is checked. A value sealed with other keys still returns true, as unreadable
    // text.
    if (value.size() != kSealedSize)
        return false;
    const QByteArray plain = Decipher(value);
    const qsizetype colon = plain.indexOf(':');
    if (colon < 0)
        return true; // no colon inside the 30 bytes: the text opens as empty
    text = QString::fromLatin1(plain.left(colon));
    // mid stops at the end of the 30 bytes, so a long text leaves a shorter stamp, or an empty
    // one.
    if (stamp)
        *stamp = QString::fromLatin1(plain.mid(colon + 1, 19));
    return true;
}

QString TXEncrypt::ToText(const QByteArray& sealed) { return QString::fromLatin1(sealed.toBase64()); }

QByteArray TXEncrypt::FromText(const QString& text) {
    const auto r = QByteArray::fromBase64Encoding(text.toLatin1(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    // Text that is not valid Base64 gives an empty array, which Open then refuses because of its
    // length.
    return r ? *r : QByteArray();
}

} // namespace qv

namespace qv {

QString EncodeStoredPassword(const QString& plain) {
    // An empty password stays empty rather than becoming enciphered bytes.
    if (plain.isEmpty())
        return {};
    return QString::fromLatin1(TEncrypt().Encipher(plain.toLatin1()).toBase64());
}

QString DecodeStoredPassword(const QString& stored) {
    const auto decoded =
        QByteArray::fromBase64Encoding(stored.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? QString::fromLatin1(TEncrypt().Decipher(*decoded)) : QString();
}

} // namespace qv
