/*
 * Checks the key-value store against real files in a temporary folder. The store and the file
 * helper are both singletons, so each test starts by destroying them and pointing the writable
 * path at its own folder before the store is first opened. Persistence is tested by destroying the
 * store and getting it again, which makes earlier pointers to it invalid. Other tests look at the
 * database from outside, damage it between two openings, or make its folder unusable.
 */
#include "engine/storage/UserDefault.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <sstream>

#include "engine/platform/FileUtils.h"
#include "tests/engine/platform/TempDir.h"

using vd::FileUtils;
using vd::UserDefault;

namespace {

class UserDefaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        UserDefault::destroyInstance();
        FileUtils::destroyInstance();
        // Has to happen before the first UserDefault::getInstance(), so that the store opens in
        // the test's folder.
        FileUtils::getInstance()->setWritablePath(dir.path());
    }
    // Closes the store before the folder member is destroyed, so the database is not removed while
    // it is open.
    void TearDown() override {
        UserDefault::destroyInstance();
        FileUtils::destroyInstance();
    }
    // Forces the values to come from disk and not from memory. Callers must use the returned
    // pointer from then on.
    UserDefault* reopen() {
        UserDefault::destroyInstance();
        return UserDefault::getInstance();
    }
    // Reads in binary mode so that contents can be compared byte for byte. A file that cannot be
    // opened gives an empty string.
    std::string slurp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    TempDir dir;
};

TEST_F(UserDefaultTest, MissingKeysGiveDefaults) {
    UserDefault* ud = UserDefault::getInstance();
    EXPECT_FALSE(ud->getBoolForKey("wx_login"));
    EXPECT_EQ(ud->getIntegerForKey("GiftTime"), 0);
    EXPECT_EQ(ud->getFloatForKey("f"), 0.0f);
    EXPECT_EQ(ud->getDoubleForKey("d"), 0.0);
    EXPECT_EQ(ud->getStringForKey("ShareDate"), "");
    // The same absent keys again, now with a default from the caller, which must win over the
    // built-in zero, false or empty value.
    EXPECT_TRUE(ud->getBoolForKey("wx_login", true));
    EXPECT_EQ(ud->getIntegerForKey("OnLineFlag", -3), -3);
    EXPECT_EQ(ud->getFloatForKey("f", 0.25f), 0.25f);
    EXPECT_EQ(ud->getDoubleForKey("d", 2.5), 2.5);
    EXPECT_EQ(ud->getStringForKey("s", "dflt"), "dflt");
    // The key was read with a default just above, so this shows that reading does not store the
    // default.
    EXPECT_FALSE(ud->hasKey("s"));
}

TEST_F(UserDefaultTest, ValuesOfEveryTypeSurviveReopen) {
    // Quotes and SQL text would break a statement put together from strings, and the zero byte in
    // the middle would cut the value short if it were handled as a C string.
    const std::string text = std::string("\xe6\x9d\x8e\xe7\x99\xbd|a'b\"; DROP TABLE kv;--") + '\0' + "tail";
    UserDefault* ud = UserDefault::getInstance();
    ud->setBoolForKey("wx_login", true);
    // Written as a subtraction because 2147483648 does not fit an int, so the smallest int cannot
    // be written as one negated literal.
    ud->setIntegerForKey("ToolTime1", -2147483647 - 1);
    ud->setIntegerForKey("GiftTime", 1439);
    ud->setFloatForKey("vol", 0.1f);
    ud->setDoubleForKey("d", 1.0 / 3.0);
    ud->setStringForKey("wx_nickname", text);
    ud->setStringForKey("empty", "");

    ud = reopen();
    EXPECT_TRUE(ud->getBoolForKey("wx_login"));
    EXPECT_EQ(ud->getIntegerForKey("ToolTime1"), -2147483647 - 1);
    EXPECT_EQ(ud->getIntegerForKey("GiftTime"), 1439);
    // Exact comparison is intended: 0.1f and 1.0 / 3.0 have no exact binary form, so a store that
    // rounded them when saving would fail.
    EXPECT_EQ(ud->getFloatForKey("vol"), 0.1f);
    EXPECT_EQ(ud->getDoubleForKey("d"), 1.0 / 3.0);
    EXPECT_EQ(ud->getStringForKey("wx_nickname"), text);
    EXPECT_TRUE(ud->hasKey("empty"));
    // A stored empty string is a value of its own and must not be replaced by the default.
    EXPECT_EQ(ud->getStringForKey("empty", "dflt"), "");

    // Overwriting, also with another type, and deleting.
    ud->setBoolForKey("wx_login", false);
    ud->setStringForKey("GiftTime", "12");
    ud->deleteValueForKey("d");
    ud = reopen();
    EXPECT_FALSE(ud->getBoolForKey("wx_login", true));
    // The key held the integer 1439 until the string "12" replaced it, and reading it as an
    // integer must convert the text.
    EXPECT_EQ(ud->getIntegerForKey("GiftTime"), 12);
    EXPECT_EQ(ud->getDoubleForKey("d", 7.0), 7.0);
}

TEST_F(UserDefaultTest, EachSetIsCommittedBeforeItReturns) {
    UserDefault* ud = UserDefault::getInstance();
    ud->setIntegerForKey("ToolTime2", 3600);
    // A second connection sees the value while the store is still open.
    sqlite3* db = nullptr;
    // Opened read-only and separately, so it sees what has been committed and nothing that is
    // still pending in the store's own connection.
    ASSERT_EQ(sqlite3_open_v2(dir.file("UserDefault.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT value FROM kv WHERE key='ToolTime2'", -1, &stmt, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(stmt, 0), 3600);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

TEST_F(UserDefaultTest, DamagedFileIsMovedAsideAndStoreStartsEmpty) {
    const std::string garbage(4096, 'Z');
    for (const char* name : {"not a database", "truncated database"}) {
        SCOPED_TRACE(name);
        // The file is about to be replaced, so the store must not have it open. In the second
        // round this closes the healthy store left by the first.
        UserDefault::destroyInstance();
        std::string content = garbage;
        if (std::string(name) == "truncated database") {
            // A real header followed by nonsense pages.
            UserDefault::getInstance()->setStringForKey("k", std::string(20000, 'v'));
            UserDefault::destroyInstance();
            // Keeps the 100-byte SQLite file header and adds 8192 bytes of filler, so the file
            // looks like a database until its pages are read.
            content = slurp(dir.file("UserDefault.sqlite")).substr(0, 100) + garbage + garbage;
        }
        ::remove(dir.file("UserDefault.sqlite-wal").c_str());
        ::remove(dir.file("UserDefault.sqlite-shm").c_str());
        // The write-ahead log and its index were removed first, because SQLite could otherwise
        // apply leftovers of the old database to the new content.
        dir.write("UserDefault.sqlite", content);

        UserDefault* ud = UserDefault::getInstance();
        EXPECT_EQ(ud->getFilePath(), dir.file("UserDefault.sqlite"));
        EXPECT_EQ(ud->getStringForKey("k", "none"), "none");
        // The damaged bytes must be kept unchanged. In the second round this also shows that an
        // earlier .corrupt file gets replaced.
        EXPECT_EQ(slurp(dir.file("UserDefault.sqlite.corrupt")), content);

        ud->setIntegerForKey("after", 5);
        // Reopening proves that the fresh store is a working file on disk and not a fallback in
        // memory.
        EXPECT_EQ(reopen()->getIntegerForKey("after"), 5);
    }
}

TEST_F(UserDefaultTest, UnusableFolderKeepsWorkingInMemory) {
    dir.write("blocker", "x");
    // "blocker" is an ordinary file, so no folder can be created beneath it, whatever rights the
    // test runs with.
    FileUtils::getInstance()->setWritablePath(dir.file("blocker/sub"));
    UserDefault* ud = UserDefault::getInstance();
    // An empty path is how the store reports that it has no file behind it.
    EXPECT_EQ(ud->getFilePath(), "");
    ud->setStringForKey("s", "kept for the session");
    EXPECT_EQ(ud->getStringForKey("s"), "kept for the session");
}

}  // namespace
