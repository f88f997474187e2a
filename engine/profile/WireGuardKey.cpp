/*
 * Makes Curve25519 keys and converts them between raw bytes, base64 and hex.
 */
#include "WireGuardKey.h"

#include <nettle/curve25519.h>
#include <sys/random.h>

namespace WireGuardKey {

QByteArray generatePrivate()
{
    QByteArray key(size, Qt::Uninitialized);
    qsizetype filled = 0;
    // getrandom() may return fewer bytes than asked or be interrupted, so the loop continues from
    // what is filled.
    while (filled < size) {
        const ssize_t got = ::getrandom(key.data() + filled, size_t(size - filled), 0);
        if (got > 0)
            filled += got;
    }
    // Clamping clears the three lowest bits of the first byte and, in the last, clears the top bit
    // and sets the next: 0xFF becomes 0xF8 and 0x7F.
    key[0] = char(quint8(key[0]) & 248);
    key[31] = char((quint8(key[31]) & 127) | 64);
    return key;
}

QByteArray publicOf(const QByteArray &privateKey)
{
    QByteArray publicKey(CURVE25519_SIZE, Qt::Uninitialized);
    curve25519_mul_g(reinterpret_cast<uint8_t *>(publicKey.data()), reinterpret_cast<const uint8_t *>(privateKey.constData()));
    return publicKey;
}

QString toBase64(const QByteArray &key)
{
    return QString::fromLatin1(key.toBase64());
}

std::optional<QByteArray> fromBase64(const QString &text)
{
    if (text.size() != 44)
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // 44 characters can also decode to 31 or 33 bytes, depending on the padding, so the decoded
    // length is checked too.
    if (!decoded || decoded.decoded.size() != size)
        return std::nullopt;
    return decoded.decoded;
}

QByteArray toHex(const QByteArray &key)
{
    return key.toHex();
}

} // namespace WireGuardKey
