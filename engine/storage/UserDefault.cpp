/*
 * Keeps key-value settings in a SQLite table, through three statements prepared once and reused.
 * Opening tries the file, then a fresh file after moving a damaged one aside, then a database in
 * memory, so callers can go on reading and writing for the session in each case. Getters and
 * setters hold the instance mutex throughout, because the statements carry state between bind,
 * step and reset. Getters share one lookup and setters one write, differing in the type they read
 * or bind.
 */
#include "engine/storage/UserDefault.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>

#include "engine/platform/FileUtils.h"

namespace vd {

namespace {

std::unique_ptr<UserDefault> s_instance;
std::mutex s_instanceMutex;

constexpr const char* kFileName = "UserDefault.sqlite";

bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Error codes that mean the file itself is not a usable database, as opposed to a
// passing condition such as a lock held by another process.
bool isDamage(int rc) {
    // Extended codes keep the primary code in the low byte: SQLITE_CORRUPT_VTAB, 267, masks to 11,
    // SQLITE_CORRUPT.
    switch (rc & 0xff) {
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT:
        case SQLITE_CANTOPEN:
        case SQLITE_PERM:
            return true;
        default:
            return false;
    }
}

}  // namespace

UserDefault* UserDefault::getInstance() {
    // Held through the creation, so two threads calling first do not both open the file.
    std::lock_guard<std::mutex> lock(s_instanceMutex);
    if (!s_instance) {
        const std::string path = FileUtils::getInstance()->getWritablePath() + kFileName;
        s_instance.reset(new UserDefault(path));
    }
    return s_instance.get();
}

// Pointers handed out by `getInstance` are dead after this; the next call opens the file again.
void UserDefault::destroyInstance() {
    std::lock_guard<std::mutex> lock(s_instanceMutex);
    s_instance.reset();
}

UserDefault::UserDefault(const std::string& filePath) : m_filePath(filePath) {
    if (open()) return;
    // SQLite usually leaves a handle even when opening fails. It must be closed before the file is
    // renamed or opened again.
    close();
    if (fileExists(m_filePath)) {
        std::fprintf(stderr, "[UserDefault] %s is damaged or unreadable; moved aside as %s.corrupt, starting empty\n",
                     m_filePath.c_str(), m_filePath.c_str());
        moveAside();
        if (open()) return;
        close();
    }
    std::fprintf(stderr, "[UserDefault] cannot open %s; values will not be kept\n", m_filePath.c_str());
    openInMemory();
}

UserDefault::~UserDefault() { close(); }

// Opens and checks the file and prepares the statements. On false, `m_db` and some statements may
// be left set, and the caller has to `close`. True can also mean that the database in memory took
// over.
bool UserDefault::open() {
    int rc = sqlite3_open_v2(m_filePath.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) return false;
    // Waits up to 2 seconds for another connection's lock before a call reports busy.
    sqlite3_busy_timeout(m_db, 2000);
    // WAL with FULL sync: a set that has returned is on disk even after a power cut.
    const char* setup =
        "PRAGMA journal_mode=WAL;"
        "PRAGMA synchronous=FULL;"
        "CREATE TABLE IF NOT EXISTS kv(key TEXT PRIMARY KEY NOT NULL, value);";
    rc = sqlite3_exec(m_db, setup, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        if (!isDamage(rc) && fileExists(m_filePath)) {
            // A busy or locked file is not damaged: keep it and run without persistence.
            logError("open");
            // Comes after the log line, since it closes the handle the error text is read from.
            // Returning true then keeps the constructor from moving the file aside.
            openInMemory();
            return true;
        }
        return false;
    }
    // Starts false, so a check that yields no row counts as failed.
    bool healthy = false;
    // A sound database gives the single row "ok"; otherwise the rows describe problems.
    rc = sqlite3_exec(
        m_db, "PRAGMA quick_check;",
        [](void* out, int, char** values, char**) {
            *static_cast<bool*>(out) = values[0] && std::string(values[0]) == "ok";
            return 0;
        },
        &healthy, nullptr);
    if (rc != SQLITE_OK || !healthy) return false;
    return sqlite3_prepare_v2(m_db, "SELECT value FROM kv WHERE key = ?1", -1, &m_select, nullptr) == SQLITE_OK &&
           sqlite3_prepare_v2(m_db, "INSERT OR REPLACE INTO kv(key, value) VALUES(?1, ?2)", -1, &m_upsert,
                              nullptr) == SQLITE_OK &&
           sqlite3_prepare_v2(m_db, "DELETE FROM kv WHERE key = ?1", -1, &m_delete, nullptr) == SQLITE_OK;
}

void UserDefault::openInMemory() {
    close();
    // An empty path marks that no file backs the values; they are gone once the database closes.
    m_filePath.clear();
    sqlite3_open(":memory:", &m_db);
    sqlite3_exec(m_db, "CREATE TABLE kv(key TEXT PRIMARY KEY NOT NULL, value);", nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(m_db, "SELECT value FROM kv WHERE key = ?1", -1, &m_select, nullptr);
    sqlite3_prepare_v2(m_db, "INSERT OR REPLACE INTO kv(key, value) VALUES(?1, ?2)", -1, &m_upsert, nullptr);
    sqlite3_prepare_v2(m_db, "DELETE FROM kv WHERE key = ?1", -1, &m_delete, nullptr);
}

// Can be called repeatedly and on a half-opened database: finalizing null does nothing. The
// statements go first, because `sqlite3_close` refuses while one is still alive.
void UserDefault::close() {
    sqlite3_finalize(m_select);
    sqlite3_finalize(m_upsert);
    sqlite3_finalize(m_delete);
    m_select = m_upsert = m_delete = nullptr;
    if (m_db) sqlite3_close(m_db);
    m_db = nullptr;
}

// Needs the database closed. An earlier .corrupt file is replaced, so one damaged copy is kept.
void UserDefault::moveAside() {
    const std::string aside = m_filePath + ".corrupt";
    std::rename(m_filePath.c_str(), aside.c_str());
    // A journal left by the damaged file must not be replayed into the new one.
    for (const char* suffix : {"-wal", "-shm"}) {
        // For example, UserDefault.sqlite-wal becomes UserDefault.sqlite.corrupt-wal, so the
        // journal stays with its database.
        const std::string from = m_filePath + suffix;
        if (fileExists(from)) std::rename(from.c_str(), (aside + suffix).c_str());
    }
}

void UserDefault::logError(const char* what) {
    std::fprintf(stderr, "[UserDefault] %s failed: %s\n", what, m_db ? sqlite3_errmsg(m_db) : "no database");
}

// Looks up a key and returns the select statement standing on its row, or null if the key is
// absent, its value is NULL or the read failed. The caller must hold `m_mutex`, read column 0 and
// then reset the statement, which ends the read.
sqlite3_stmt* UserDefault::find(const std::string& key) {
    if (!m_select) return nullptr;
    sqlite3_reset(m_select);
    sqlite3_bind_text(m_select, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(m_select);
    if (rc == SQLITE_ROW && sqlite3_column_type(m_select, 0) != SQLITE_NULL) return m_select;
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) logError("read");
    sqlite3_reset(m_select);
    return nullptr;
}

// Writes one value, replacing any earlier one for the key. `bind` must fill parameter 2. The
// caller holds `m_mutex`; a failed write is logged and not reported back.
template <typename Bind>
void UserDefault::store(const std::string& key, Bind bind) {
    if (!m_upsert) return;
    sqlite3_reset(m_upsert);
    sqlite3_bind_text(m_upsert, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    bind(m_upsert);
    if (sqlite3_step(m_upsert) != SQLITE_DONE) logError("write");
    sqlite3_reset(m_upsert);
    // Reset keeps the bindings, so this drops the copies of key and value, which may be large.
    sqlite3_clear_bindings(m_upsert);
}

bool UserDefault::getBoolForKey(const std::string& key, bool defaultValue) {
    std::lock_guard<std::mutex> lock(m_mutex);
    sqlite3_stmt* row = find(key);
    if (!row) return defaultValue;
    // Read as 64 bits: `sqlite3_column_int` keeps the low 32, and 4294967296 would come out as 0,
    // so false.
    const bool value = sqlite3_column_int64(row, 0) != 0;
    sqlite3_reset(row);
    return value;
}

int UserDefault::getIntegerForKey(const std::string& key, int defaultValue) {
    std::lock_guard<std::mutex> lock(m_mutex);
    sqlite3_stmt* row = find(key);
    if (!row) return defaultValue;
    // SQLite converts other stored types: a stored 3.9 reads as 3, and text that does not start
    // with a number as 0.
    const int value = sqlite3_column_int(row, 0);
    sqlite3_reset(row);
    return value;
}

float UserDefault::getFloatForKey(const std::string& key, float defaultValue) {
    std::lock_guard<std::mutex> lock(m_mutex);
    sqlite3_stmt* row = find(key);
    if (!row) return defaultValue;
    // Floats are stored widened to double, which is exact, so a finite value comes back unchanged.
    const auto value = static_cast<float>(sqlite3_column_double(row, 0));
    sqlite3_reset(row);
    return value;
}

double UserDefault::getDoubleForKey(const std::string& key, double defaultValue) {
    std::lock_guard<std::mutex> lock(m_mutex);
    sqlite3_stmt* row = find(key);
    if (!row) return defaultValue;
    const double value = sqlite3_column_double(row, 0);
    sqlite3_reset(row);
    return value;
}

std::string UserDefault::getStringForKey(const std::string& key, const std::string& defaultValue) {
    std::lock_guard<std::mutex> lock(m_mutex);
    sqlite3_stmt* row = find(key);
    if (!row) return defaultValue;
    // The text must be fetched before its byte count, as fetching may convert the value: a stored
    // integer 42 becomes "42" with 2 bytes.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, 0));
    // Built with an explicit length, so zero bytes inside the string survive, and copied before
    // the reset makes the pointer invalid.
    std::string value = text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(row, 0))) : std::string();
    sqlite3_reset(row);
    return value;
}

void UserDefault::setBoolForKey(const std::string& key, bool value) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Stored as an integer, so `getIntegerForKey` reads the same key as 1 or 0.
    store(key, [value](sqlite3_stmt* s) { sqlite3_bind_int(s, 2, value ? 1 : 0); });
}

void UserDefault::setIntegerForKey(const std::string& key, int value) {
    std::lock_guard<std::mutex> lock(m_mutex);
    store(key, [value](sqlite3_stmt* s) { sqlite3_bind_int(s, 2, value); });
}

void UserDefault::setFloatForKey(const std::string& key, float value) {
    std::lock_guard<std::mutex> lock(m_mutex);
    store(key, [value](sqlite3_stmt* s) { sqlite3_bind_double(s, 2, static_cast<double>(value)); });
}

void UserDefault::setDoubleForKey(const std::string& key, double value) {
    std::lock_guard<std::mutex> lock(m_mutex);
    store(key, [value](sqlite3_stmt* s) { sqlite3_bind_double(s, 2, value); });
}

void UserDefault::setStringForKey(const std::string& key, const std::string& value) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Capturing by reference is enough, as `store` runs the lambda before it returns.
    store(key, [&value](sqlite3_stmt* s) {
        sqlite3_bind_text(s, 2, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    });
}

bool UserDefault::hasKey(const std::string& key) {
    std::lock_guard<std::mutex> lock(m_mutex);
    sqlite3_stmt* row = find(key);
    // The value is not needed, but the row found must still be released.
    if (row) sqlite3_reset(row);
    return row != nullptr;
}

void UserDefault::deleteValueForKey(const std::string& key) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_delete) return;
    sqlite3_reset(m_delete);
    sqlite3_bind_text(m_delete, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    // Deleting a key that does not exist also ends in SQLITE_DONE, so it logs nothing.
    if (sqlite3_step(m_delete) != SQLITE_DONE) logError("delete");
    sqlite3_reset(m_delete);
}

}  // namespace vd
