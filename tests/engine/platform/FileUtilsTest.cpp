/*
 * Checks file lookup, reading, writing and folder creation against real files in temporary
 * folders. Relative names are read through an ordered list of search paths but written below the
 * writable folder, and absolute names bypass both. Each test starts with a new FileUtils instance,
 * and environment variables are changed only for the length of a scope. Several tests change the
 * disk between two calls, because results must follow its present state.
 */
#include "engine/platform/FileUtils.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/engine/platform/TempDir.h"

using vd::FileUtils;

namespace {

// Lists a folder without "." and "..", or gives an empty list if it can't be opened. The order is
// whatever readdir returns, so sort before comparing more than one name.
std::vector<std::string> entriesIn(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
        ::closedir(d);
    }
    return names;
}

class FileUtilsTest : public ::testing::Test {
protected:
    void SetUp() override {
        FileUtils::destroyInstance();
        fu = FileUtils::getInstance();
    }
    void TearDown() override { FileUtils::destroyInstance(); }

    // GoogleTest builds a new fixture object for each test, so both folders are new each time.
    // Their path() ends in a slash, and names are appended to it directly.
    TempDir first;
    TempDir second;
    FileUtils* fu = nullptr;
};

TEST_F(FileUtilsTest, SearchPathsAreTriedInOrderAndSeeChangesAtOnce) {
    // The two copies differ in content, so the text that is read tells which folder won.
    first.write("both.txt", "first");
    second.write("both.txt", "second");
    second.write("only2.txt", "two");
    ::mkdir(first.file("shadow").c_str(), 0755);  // a directory must not hide a later file
    second.write("shadow", "file");
    fu->addSearchPath(first.path());
    fu->addSearchPath(second.path());
    fu->addSearchPath(first.path());  // a repeat must not move it
    ASSERT_EQ(fu->getSearchPaths().size(), 2u);

    EXPECT_EQ(fu->fullPathForFilename("both.txt"), first.file("both.txt"));
    EXPECT_EQ(fu->getStringFromFile("both.txt"), "first");
    EXPECT_EQ(fu->getStringFromFile("only2.txt"), "two");
    EXPECT_EQ(fu->getStringFromFile("shadow"), "file");
    EXPECT_TRUE(fu->isFileExist("shadow"));
    EXPECT_EQ(fu->fullPathForFilename("none.txt"), "");
    EXPECT_FALSE(fu->isFileExist("none.txt"));

    // A file written after a failed lookup is found; one removed is gone.
    ASSERT_TRUE(fu->writeStringToFile("late", first.file("none.txt")));
    EXPECT_EQ(fu->getStringFromFile("none.txt"), "late");
    ASSERT_TRUE(fu->removeFile(first.file("both.txt")));
    // With the first copy gone, the same name must now lead to the second folder.
    EXPECT_EQ(fu->getStringFromFile("both.txt"), "second");
}

TEST_F(FileUtilsTest, ResourceRootComesFromEnvironmentOrExecutable) {
    {
        ScopedEnv env("VERSEDUEL_RES_DIR", first.path().c_str());
        first.write("Content.json", "{}");
        // The name "res" is special: it is replaced by the folder in the variable, or by "res/"
        // beside the executable if that is not set.
        fu->addSearchPath("res");
        EXPECT_EQ(fu->getSearchPaths().at(0), first.path());
        EXPECT_TRUE(fu->isFileExist("Content.json"));
    }
    ScopedEnv env("VERSEDUEL_RES_DIR", nullptr);
    // The entry added above was already resolved to a full path, and would otherwise still be at
    // index 0.
    fu->removeAllSearchPaths();
    fu->addSearchPath("res");
    char exe[4096] = {0};
    // readlink does not end the string itself; the zeroed buffer with one byte held back does.
    ASSERT_GT(::readlink("/proc/self/exe", exe, sizeof(exe) - 1), 0);
    std::string dir(exe);
    dir = dir.substr(0, dir.rfind('/') + 1);
    EXPECT_EQ(fu->getSearchPaths().at(0), dir + "res/");
}

TEST_F(FileUtilsTest, AbsoluteNamesPassThrough) {
    first.write("a.bin", "x");
    // Only the other folder is searched, so the file can be found by its absolute name alone.
    fu->addSearchPath(second.path());
    EXPECT_EQ(fu->fullPathForFilename(first.file("a.bin")), first.file("a.bin"));
    EXPECT_EQ(fu->getStringFromFile(first.file("a.bin")), "x");
}

TEST_F(FileUtilsTest, BinaryRoundTripAndOverwrite) {
    // Zero bytes and a CR LF pair would show any handling as text: a C string would end at the
    // first zero, after 4 of the 9 bytes.
    const std::vector<unsigned char> bytes = {0x89, 'P', 'N', 'G', 0x00, 0xff, 0x0d, 0x0a, 0x00};
    ASSERT_TRUE(fu->writeDataToFile(bytes, first.file("img.png")));
    fu->addSearchPath(first.path());
    EXPECT_EQ(fu->getDataFromFile("img.png"), bytes);
    EXPECT_EQ(fu->getStringFromFile("img.png").size(), bytes.size());

    // A shorter second write replaces the file entirely, leaving no tail and no temp file.
    ASSERT_TRUE(fu->writeStringToFile("ab", first.file("img.png")));
    EXPECT_EQ(fu->getStringFromFile("img.png"), "ab");
    EXPECT_EQ(entriesIn(first.path()), std::vector<std::string>{"img.png"});
}

TEST_F(FileUtilsTest, MissingOrUnusableTargetsFailWithoutCrash) {
    fu->addSearchPath(first.path());
    ::mkdir(first.file("dir").c_str(), 0755);
    struct Case {
        const char* name;
        std::string path;
    };
    for (const Case& c : {Case{"missing file", "nothing.txt"}, Case{"directory", "dir"}, Case{"empty name", ""}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fu->getStringFromFile(c.path), "");
        // A failed read looks the same as an empty file, so existence is asked for separately.
        EXPECT_TRUE(fu->getDataFromFile(c.path).empty());
        EXPECT_FALSE(fu->isFileExist(c.path));
    }
    // Writing does not create missing parent folders; createDirectory has to come first.
    EXPECT_FALSE(fu->writeStringToFile("x", first.file("no/such/dir/f.txt")));
    EXPECT_FALSE(fu->removeFile(first.file("nothing.txt")));
    EXPECT_FALSE(fu->removeFile(""));
}

TEST_F(FileUtilsTest, CreateDirectoryMakesParentsWithExactMode) {
    const std::string leaf = first.file("WeChat/Head");
    ASSERT_TRUE(fu->createDirectory(leaf, 0700));
    EXPECT_EQ(modeOf(leaf), 0700u);
    // Parents made on the way get the requested mode too, not the default one.
    EXPECT_EQ(modeOf(first.file("WeChat")), 0700u);
    EXPECT_TRUE(fu->isDirectoryExist(leaf));

    // The default mode, and a mode the umask would narrow, are both applied exactly.
    const mode_t old = ::umask(027);
    EXPECT_TRUE(fu->createDirectory(first.file("a/b")));
    EXPECT_EQ(modeOf(first.file("a/b")), 0755u);
    // Under a umask of 027 a plain mkdir would turn 0777 into 0750, so the mode has to be set
    // regardless of the umask.
    EXPECT_TRUE(fu->createDirectory(first.file("c"), 0777));
    EXPECT_EQ(modeOf(first.file("c")), 0777u);
    ::umask(old);

    // Existing directories are fine and untouched; a file in the way is not.
    ::chmod(leaf.c_str(), 0750);
    EXPECT_TRUE(fu->createDirectory(leaf, 0700));
    // The mode applies only to folders the call creates, so asking for 0700 leaves 0750 in place.
    EXPECT_EQ(modeOf(leaf), 0750u);
    first.write("plain", "x");
    EXPECT_FALSE(fu->createDirectory(first.file("plain/sub")));
    EXPECT_FALSE(fu->createDirectory(first.file("plain")));
}

TEST_F(FileUtilsTest, WritablePathPrecedence) {
    ScopedEnv xdg("XDG_DATA_HOME", first.path().c_str());
    // Cleared because it would take precedence over XDG_DATA_HOME.
    ScopedEnv data("VERSEDUEL_DATA_DIR", nullptr);
    // The shared data folder gets a subfolder of its own, whereas VERSEDUEL_DATA_DIR below is used
    // as it stands. In both cases asking for the path also creates it.
    EXPECT_EQ(fu->getWritablePath(), first.path() + "verseduel/");
    EXPECT_TRUE(fu->isDirectoryExist(first.path() + "verseduel"));

    {
        ScopedEnv env("VERSEDUEL_DATA_DIR", (second.path() + "data/deep").c_str());
        EXPECT_EQ(fu->getWritablePath(), second.path() + "data/deep/");
        EXPECT_TRUE(fu->isDirectoryExist(second.path() + "data/deep"));

        // An explicit path wins even while the variable is set, and stays in force after this
        // scope ends.
        fu->setWritablePath(second.path() + "explicit");
        EXPECT_EQ(fu->getWritablePath(), second.path() + "explicit/");
        EXPECT_EQ(modeOf(second.path() + "explicit"), 0700u);
    }

    // Relative paths for writing land in the writable folder.
    ASSERT_TRUE(fu->createDirectory("WeChat/Rank", 0700));
    ASSERT_TRUE(fu->writeStringToFile("img", "WeChat/Rank/u1.png"));
    // Reading goes through the search paths, so the writable folder is added to make the relative
    // name resolve.
    fu->addSearchPath(second.path() + "explicit");
    EXPECT_EQ(fu->getStringFromFile("WeChat/Rank/u1.png"), "img");
    EXPECT_TRUE(fu->removeFile("WeChat/Rank/u1.png"));
    EXPECT_FALSE(fu->isFileExist("WeChat/Rank/u1.png"));
}

}  // namespace
