#pragma once

#include <cstdint>
#include <mutex>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace vd {

/// The persistent key-value store: a SQLite file "UserDefault.sqlite" in the writable
/// folder. Every set is committed (and synced) before it returns, so an acknowledged
/// write survives a crash. A value read with another type than it was written with is
/// converted the way SQLite converts it (text "12" reads as 12, a non-number as 0).
/// Intended for the main thread; calls lock, so other threads are safe too.
class UserDefault {
public:
    /// Opens (or creates) the store in the current writable folder on first call.
    /// A database that cannot be read is moved aside as "UserDefault.sqlite.corrupt" and
    /// the store starts empty.
    static UserDefault* getInstance();
    /// Closes the file; the next getInstance opens it again.
    static void destroyInstance();

    bool getBoolForKey(const std::string& key, bool defaultValue = false);
    int getIntegerForKey(const std::string& key, int defaultValue = 0);
    float getFloatForKey(const std::string& key, float defaultValue = 0.0f);
    double getDoubleForKey(const std::string& key, double defaultValue = 0.0);
    std::string getStringForKey(const std::string& key, const std::string& defaultValue = "");

    void setBoolForKey(const std::string& key, bool value);
    void setIntegerForKey(const std::string& key, int value);
    void setFloatForKey(const std::string& key, float value);
    void setDoubleForKey(const std::string& key, double value);
    void setStringForKey(const std::string& key, const std::string& value);

    bool hasKey(const std::string& key);
    void deleteValueForKey(const std::string& key);

    /// Full path of the database file in use ("" when running in memory after a failure).
    const std::string& getFilePath() const { return m_filePath; }

    ~UserDefault();
    UserDefault(const UserDefault&) = delete;
    UserDefault& operator=(const UserDefault&) = delete;

private:
    explicit UserDefault(const std::string& filePath);

    bool open();
    void openInMemory();
    void close();
    void moveAside();
    sqlite3_stmt* find(const std::string& key);
    template <typename Bind>
    void store(const std::string& key, Bind bind);
    void logError(const char* what);

    std::mutex m_mutex;
    std::string m_filePath;
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_select = nullptr;
    sqlite3_stmt* m_upsert = nullptr;
    sqlite3_stmt* m_delete = nullptr;
};

}  // namespace vd
