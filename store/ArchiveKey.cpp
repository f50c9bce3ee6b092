/*
 * Derives the key that opens an encrypted archive: a password and the salt stored as the file's
 * first bytes go through PBKDF2-HMAC-SHA1 into a raw key spec, and apply hands that spec to
 * SQLite; a key made without a password uses the built-in archive password instead. derive,
 * forFile and forNewFile wipe the caller's password once they have used or refused it.
 * needsOwnPassword tells whether a file needs a password of its own, and sessionKey and
 * setSessionKey share one process-wide key.
 */
#include "store/ArchiveKey.h"

#include "store/Connection.h"
#include "store/EngineError.h"

#include <QFile>
#include <QRandomGenerator>

#include <cstring>
#include <openssl/evp.h>
#include <sqlite3.h>
#include <string.h>

namespace tallowmere {

namespace {

constexpr int kKeySize = 32;

// Created on first use and kept for the whole process; setSessionKey overwrites it through
// operator=, which wipes the previous spec first.
ArchiveKey& session()
{
    static ArchiveKey key;
    return key;
}

} // namespace

void wipe(char* secret, std::size_t size)
{
    if (secret && size)
        ::explicit_bzero(secret, size);
}

void wipe(QByteArray& secret)
{
    // Only this copy's bytes: a shared buffer would be someone else's too.
    if (!secret.isEmpty() && !secret.isDetached())
        secret.clear();
    else if (!secret.isEmpty())
        wipe(secret.data(), std::size_t(secret.size()));
    secret.clear();
}

ArchiveKey& ArchiveKey::operator=(const ArchiveKey& other)
{
    if (this != &other) {
        wipe(spec_);
        spec_ = other.spec_;
        // Detached so that this copy owns its bytes, and a later wipe zeroes them instead of only
        // dropping a shared reference.
        spec_.detach();
    }
    return *this;
}

ArchiveKey ArchiveKey::derive(QByteArray& password, const QByteArray& salt)
{
    ArchiveKey key;
    if (password.isEmpty())
        return key;
    if (salt.size() != kCipherSaltSize) {
        wipe(password);
        throw EngineError(QStringLiteral("the archive's salt is missing"));
    }
    unsigned char raw[kKeySize];
    const int ok = PKCS5_PBKDF2_HMAC_SHA1(password.constData(), int(password.size()),
                                          reinterpret_cast<const unsigned char*>(salt.constData()), int(salt.size()),
                                          kOwnPasswordKdfIter, kKeySize, raw);
    wipe(password);
    if (ok != 1)
        throw EngineError(QStringLiteral("the key cannot be derived from the password"));
    // x' + key and salt in hex + '
    key.spec_.reserve(3 + 2 * (kKeySize + kCipherSaltSize));
    static const char digits[] = "0123456789abcdef";
    key.spec_.append("x'");
    auto hex = [&](const unsigned char* bytes, int n) {
        for (int i = 0; i < n; ++i) {
            // Each byte gives two digits, high nibble first: 0xA7 becomes "a7", so the spec reads
            // x' then 64 key digits, then the salt's digits, then '.
            key.spec_.append(digits[bytes[i] >> 4]);
            key.spec_.append(digits[bytes[i] & 15]);
        }
    };
    hex(raw, kKeySize);
    hex(reinterpret_cast<const unsigned char*>(salt.constData()), kCipherSaltSize);
    key.spec_.append('\'');
    // From here the raw key lives on only in the spec.
    wipe(reinterpret_cast<char*>(raw), sizeof raw);
    return key;
}

ArchiveKey ArchiveKey::forFile(QByteArray& password, const QString& path)
{
    if (password.isEmpty())
        return {};
    QFile file(path);
    QByteArray salt;
    if (file.open(QIODevice::ReadOnly))
        salt = file.read(kCipherSaltSize);
    // The salt is the file's first kCipherSaltSize bytes; an unreadable or shorter file fails
    // here, with the password already wiped.
    if (salt.size() != kCipherSaltSize) {
        wipe(password);
        throw EngineError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    }
    return derive(password, salt);
}

ArchiveKey ArchiveKey::forNewFile(QByteArray& password)
{
    if (password.isEmpty())
        return {};
    QByteArray salt(kCipherSaltSize, Qt::Uninitialized);
    // The salt is filled 32 bits at a time from the system's random source.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(salt.data()), kCipherSaltSize / 4);
    return derive(password, salt);
}

int ArchiveKey::apply(sqlite3* db) const
{
    // The key goes on first and the page size after it; when the key fails, its code is returned
    // and the page size is left unset.
    const int rc = isOwn() ? sqlite3_key(db, spec_.constData(), int(spec_.size()))
                           : sqlite3_key(db, kArchivePassword, int(std::strlen(kArchivePassword)));
    if (rc != SQLITE_OK)
        return rc;
    const QByteArray pageSize = "PRAGMA cipher_page_size = " + QByteArray::number(kCipherPageSize);
    return sqlite3_exec(db, pageSize.constData(), nullptr, nullptr, nullptr);
}

void ArchiveKey::bindTo(sqlite3_stmt* st, int index) const
{
    // With SQLITE_STATIC the bytes are not copied, so this key must stay alive and unchanged until
    // the statement has run.
    if (isOwn())
        sqlite3_bind_text(st, index, spec_.constData(), int(spec_.size()), SQLITE_STATIC);
    else
        sqlite3_bind_text(st, index, kArchivePassword, int(std::strlen(kArchivePassword)), SQLITE_STATIC);
}

bool needsOwnPassword(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(kCipherSaltSize);
    file.close();
    // A file that is too short to hold a salt, or that begins with SQLite's plain header, is
    // treated as needing no password.
    if (head.size() != kCipherSaltSize || head == QByteArray("SQLite format 3", kCipherSaltSize))
        return false;
    try {
        // Otherwise the file needs a password of its own exactly when the built-in password does
        // not open it.
        return !Connection::opensWith(path, ArchiveKey());
    } catch (const ArchiveBusy&) {
        return false; // unknown while another program holds it; opening says why
    }
}

const ArchiveKey& sessionKey()
{
    return session();
}

void setSessionKey(const ArchiveKey& key)
{
    session() = key;
}

} // namespace tallowmere
