#pragma once
// Frames as tests write them: bytes typed as hex pairs, and bytes shown as
// hex text by Qt rather than by the codec under test.
#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrova::testing {

using Bytes = std::vector<std::uint8_t>;

// "68 01 A7 ..." -> bytes.
inline Bytes bytes(const QString& hexPairs)
{
    const QByteArray raw = QByteArray::fromHex(hexPairs.toLatin1());
    return Bytes(raw.begin(), raw.end());
}

// Upper-case pairs with one space between, none at the ends.
inline QString hex(const std::uint8_t* data, std::size_t count)
{
    const QByteArray raw(reinterpret_cast<const char*>(data), static_cast<qsizetype>(count));
    return QString::fromLatin1(raw.toHex(' ').toUpper());
}
inline QString hex(const Bytes& b) { return hex(b.data(), b.size()); }

}  // namespace kestrova::testing
