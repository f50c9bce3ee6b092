#pragma once
// The key an archive is opened with: the built-in archive password, or a key
// derived from a password of the user's own.
//
// An archive with a password of its own is keyed as the stock shell keys it
// with "PRAGMA key = '<password>'; PRAGMA cipher_page_size = 4096;
// PRAGMA kdf_iter = 256000;" (SQLCipher 3 otherwise). The derivation (PBKDF2
// with SHA-1 over the salt in the file's first 16 bytes) is done here once,
// and SQLCipher is handed the derived key with its salt, so that the password
// itself can be overwritten as soon as the key is made and further connections
// (the quick check, the compaction) need neither the password nor another
// derivation.

#include <QByteArray>
#include <QString>

#include <cstddef>

struct sqlite3;
struct sqlite3_stmt;

namespace tallowmere {

inline constexpr int kOwnPasswordKdfIter = 256000;
inline constexpr int kCipherSaltSize = 16;

// Overwrites the bytes of a secret in place (the compiler may not drop it).
void wipe(QByteArray& secret);
void wipe(char* secret, std::size_t size);

class ArchiveKey {
public:
    ArchiveKey() = default; // the built-in archive password
    ArchiveKey(const ArchiveKey& other) : spec_(other.spec_) { spec_.detach(); }
    ArchiveKey& operator=(const ArchiveKey& other);
    ~ArchiveKey() { wipe(spec_); }

    // The key of a file keyed with password, from the salt at the start of
    // the file at path. An empty password gives the built-in key. Wipes
    // password. Throws EngineError when the salt cannot be read.
    static ArchiveKey forFile(QByteArray& password, const QString& path);
    // The key for a file still to be written: a fresh random salt, or the
    // built-in key for an empty password. Wipes password.
    static ArchiveKey forNewFile(QByteArray& password);
    // From a password and a salt of kCipherSaltSize bytes. Wipes password.
    static ArchiveKey derive(QByteArray& password, const QByteArray& salt);

    bool isOwn() const { return !spec_.isEmpty(); }
    bool operator==(const ArchiveKey& other) const { return spec_ == other.spec_; }

    // Keys db's main database with this key and the archive's cipher page
    // size. Returns the SQLite result code.
    int apply(sqlite3* db) const;
    // Binds the key text (as ATTACH ... KEY takes it) to parameter index of st.
    void bindTo(sqlite3_stmt* st, int index) const;

private:
    QByteArray spec_; // x'<key><salt>' in hex; empty for the built-in password
};

// True when the file at path may be keyed with a password of its own: it is
// there, is no plain SQLite file and does not open with the built-in password.
bool needsOwnPassword(const QString& path);

// The key connections are opened with unless told otherwise: the built-in one
// until the archive's own password was given.
const ArchiveKey& sessionKey();
void setSessionKey(const ArchiveKey& key);

} // namespace tallowmere
