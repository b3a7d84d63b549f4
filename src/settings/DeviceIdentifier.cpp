/*
 * Produces device identifiers as upper-case UUID texts, either derived repeatably from the machine
 * id or drawn at random.
 */
#include "settings/DeviceIdentifier.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QUuid>
#include <array>
#include <cstdint>

namespace quillex::settings {
namespace {
// This application's tag: changing it changes every derived identifier.
constexpr std::array<std::uint8_t, 16> kApplicationTag = {
    0x50, 0xe8, 0x84, 0x11, 0xf9, 0x41, 0x41, 0x4f, 0xaa, 0xaf, 0xc1, 0x75, 0x94, 0x73, 0xf9, 0x0f};
}  // namespace

// The machine id is the HMAC key and the tag the message, so equal machine ids give equal results.
std::string derivedDeviceIdentifier(const platform::MachineId& machineId) {
    QByteArray key(reinterpret_cast<const char*>(machineId.data()),
                   static_cast<qsizetype>(machineId.size()));
    QByteArray message(reinterpret_cast<const char*>(kApplicationTag.data()),
                       static_cast<qsizetype>(kApplicationTag.size()));
    QByteArray digest = QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha256);
    // Version 4, RFC 4122 variant: the shape of a random UUID.
    digest[6] = static_cast<char>((static_cast<std::uint8_t>(digest[6]) & 0x0F) | 0x40);
    // Only the top two bits are forced: 0xFF becomes 0xBF. Byte 6 likewise keeps its low four
    // bits.
    digest[8] = static_cast<char>((static_cast<std::uint8_t>(digest[8]) & 0x3F) | 0x80);
    // A UUID holds 16 bytes, so the second half of the 32-byte digest is dropped.
    QUuid uuid = QUuid::fromRfc4122(digest.left(16));
    return uuid.toString(QUuid::WithoutBraces).toUpper().toStdString();
}

// Each call gives a new value; a caller wanting a stable one must store it.
std::string randomDeviceIdentifier() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
}

}  // namespace quillex::settings
