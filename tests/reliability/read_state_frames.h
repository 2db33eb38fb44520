#pragma once
// The Read State exchange the reliability tests play by hand: the request to
// board 1 and the board's reply, typed out byte by byte.
#include <QByteArray>

namespace kestrova::test {

inline const QByteArray kReadState = QByteArray::fromHex("68 01 A7 01 00 A7 16");
inline const QByteArray kStateReply = QByteArray::fromHex("68 01 00 02 F6 FA 0F 16");
// The reply cut after its length byte, as a link lost or closed mid-reply leaves it.
inline const QByteArray kHalfStateReply = QByteArray::fromHex("68 01 00 02");

}  // namespace kestrova::test
