/*
 * Checks the order in which configuration sources win: the packaged resources are the base, one
 * settings file lies over them, and a secret's own environment variable beats both. The tests feed
 * files, variables and argument lists to the AppConfig singleton and read the outcome back through
 * it, StringFormat and FileUtils. CoreTest clears the relevant variables and drops the singletons
 * around each test, so a source takes part only if the test sets it up.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/AppConfig.h"
#include "core/StringFormat.h"
#include "tests/core/CoreTestEnv.h"

namespace {

// Runs an argument list through the live AppConfig and returns the arguments it did not consume.
// The pointers borrow from args, which is a by-value parameter and so outlives the call. No null
// pointer ends argv, so the count is the only bound.
std::vector<std::string> apply(std::vector<std::string> args) {
    std::vector<const char*> argv;
    for (const auto& a : args) {
        argv.push_back(a.c_str());
    }
    return AppConfig::getInstance()->applyCommandLine(static_cast<int>(argv.size()), argv.data());
}

}  // namespace

class AppConfigTest : public CoreTest {
protected:
    // Being a fixture member, the folder is deleted after TearDown has dropped the configuration,
    // so the files exist for the whole life of the instances that read them.
    ScratchDir m_dir;
};

TEST_F(AppConfigTest, ResourceSettingsAreTheBase) {
    EXPECT_EQ(AppConfig::getInstance()->getSetting("DES_KEY"), "Vd26Poem");
    EXPECT_EQ(AppConfig::getInstance()->getSetting("WX_API_BASE"), "http://127.0.0.1:18080/wechat");
    EXPECT_EQ(AppConfig::getInstance()->getSetting("NoSuchSetting"), "");
}

TEST_F(AppConfigTest, SettingsFilePrecedence) {
    std::string envFile =
        m_dir.write("env.json", R"({"DES_KEY":"EnvFile1","WX_APPID":"from-env-file"})");
    std::string argFile = m_dir.write("arg.json", R"({"DES_KEY":"ArgFile1"})");

    setenv("VERSEDUEL_SETTINGS", envFile.c_str(), 1);
    // The instance is replaced after the variable is set, so the check does not depend on an
    // instance made earlier.
    AppConfig::destroyInstance();
    EXPECT_EQ(AppConfig::getInstance()->getSetting("DES_KEY"), "EnvFile1");

    // The command line picks the file over the environment's.
    apply({"verseduel", "--settings", argFile});
    EXPECT_EQ(AppConfig::getInstance()->getSettingsFile(), argFile);
    EXPECT_EQ(AppConfig::getInstance()->getSetting("DES_KEY"), "ArgFile1");
    // The environment's file also held this setting, yet the resource value is back: the chosen
    // file replaces the other one and is not merged with it.
    EXPECT_EQ(AppConfig::getInstance()->getSetting("WX_APPID"), "wx5e1d0c7a9b3f2468");
    EXPECT_EQ(AppConfig::getInstance()->getSetting("WX_SECRET"), "3fbdd97124a706521b2bd9e0209bf7e2");

    // A secret's own variable beats every file.
    setenv("VERSEDUEL_DES_KEY", "EnvKey12", 1);
    // No new instance is made here, so the variables have to reach the one that has already loaded
    // a file.
    setenv("VERSEDUEL_WX_SECRET", "env-secret", 1);
    EXPECT_EQ(AppConfig::getInstance()->getSetting("DES_KEY"), "EnvKey12");
    EXPECT_EQ(AppConfig::getInstance()->getSetting("WX_SECRET"), "env-secret");
}

TEST_F(AppConfigTest, BadOrMissingSettingsFileLeavesTheBase) {
    for (const std::string& file :
         {m_dir.write("bad.json", "{not json"), m_dir.write("list.json", "[1]"),
          m_dir.path() + "/absent.json"}) {
        // A new instance for each file keeps a result of the previous pass from deciding this one.
        // The three files cover text that does not parse, valid JSON whose root is an array, and a
        // path with nothing behind it.
        AppConfig::destroyInstance();
        apply({"verseduel", "--settings=" + file});
        EXPECT_EQ(AppConfig::getInstance()->getSetting("DES_KEY"), "Vd26Poem") << file;
    }
}

TEST_F(AppConfigTest, ContentOverridesFromCommandLineBeatEnvironment) {
    std::string envFile = m_dir.write("env.json", R"({"WaitToOpen":"环境","Tip7":"环境购买"})");
    std::string argFile = m_dir.write("arg.json", R"({"WaitToOpen":"命令行","SubjectCount":7})");

    setenv("VERSEDUEL_CONTENT_OVERRIDES", envFile.c_str(), 1);
    AppConfig::destroyInstance();
    EXPECT_EQ(StringFormat::getJsonString("Tip7"), "环境购买");

    apply({"verseduel", "--content-overrides", argFile});
    EXPECT_EQ(StringFormat::getJsonString("WaitToOpen"), "命令行");
    EXPECT_EQ(StringFormat::getJsonString("SubjectCount"), "7");
    EXPECT_EQ(StringFormat::getJsonString("Tip7"), "购买成功");  // only one overrides file counts
}

TEST_F(AppConfigTest, CommandLineKeepsOtherArgumentsAndSetsTheDataFolder) {
    std::string data = m_dir.path() + "/data";
    // The known flags may stand between foreign ones and are taken out together with their values,
    // while the rest keep their order. The last flag has no value after it, so it is removed as
    // well but sets nothing.
    auto rest = apply(
        {"verseduel-sim", "--scenario", "x.json", "--data-dir", data, "--verbose", "--settings"});
    EXPECT_EQ(rest,
              (std::vector<std::string>{"verseduel-sim", "--scenario", "x.json", "--verbose"}));
    EXPECT_EQ(AppConfig::getInstance()->getDataDir(), data);
    EXPECT_EQ(vd::FileUtils::getInstance()->getWritablePath(), data + "/");
    EXPECT_EQ(AppConfig::getInstance()->getSettingsFile(), "");  // a flag without value is ignored
}
