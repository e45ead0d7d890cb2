#pragma once
// The password cipher: a small symmetric stream cipher (TEncrypt) and the
// sealed 30-byte value of a text with a time stamp (TXEncrypt).

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace qv {

class TEncrypt {
public:
    quint16 Key = 38417;
    quint16 C1 = 47129;
    quint16 C2 = 26843;

    void Encipher(const quint8* source, quint8* dest, int count) const;
    void Decipher(const quint8* source, quint8* dest, int count) const;
    QByteArray Encipher(const QByteArray& plain) const;
    QByteArray Decipher(const QByteArray& cipher) const;
};

class TXEncrypt : public TEncrypt {
public:
    static constexpr int kSealedSize = 30;

    // Text + ":" + the current time ("%j"), cut or extended to 30 bytes, enciphered.
    QByteArray Seal(const QString& text) const;
    // Deciphers a sealed value. Fails (false) unless `value` is exactly 30 bytes.
    // `text` is what stands before the first ":", `stamp` up to 19 characters
    // after it, as far as the 30 bytes reach.
    bool Open(const QByteArray& value, QString& text, QString* stamp = nullptr) const;

    // Text form that keeps every byte (Base64), for settings files.
    static QString ToText(const QByteArray& sealed);
    static QByteArray FromText(const QString& text);
};

} // namespace qv

namespace qv {

// The password field of a data store group and of the data storage setup:
// the plain text (Latin-1) enciphered with the default TEncrypt keys, then
// Base64 encoded. Decoding a text that is not Base64 gives an empty password.
QString EncodeStoredPassword(const QString& plain);
QString DecodeStoredPassword(const QString& stored);

} // namespace qv
