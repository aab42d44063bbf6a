/*
 * Gives the core tests a known starting state: a temporary folder for files they write, and a
 * fixture that resets the process-wide singletons, the environment, the time zone and the clock.
 * SetUp clears the variables before it drops the old configuration, and TearDown puts the saved
 * values back. A fixture that overrides either method has to call the base version, since the
 * singletons would otherwise carry over from test to test.
 */
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "core/AppConfig.h"
#include "core/GameData.h"
#include "engine/platform/Clock.h"
#include "engine/platform/FileUtils.h"

// A scratch folder removed with everything in it at the end of the test.
class ScratchDir {
public:
    // mkdtemp writes the final name over the X characters, so the pattern must be a writable array
    // and not a pointer to a literal. If it fails, the path stays empty and the destructor removes
    // nothing.
    ScratchDir() {
        char pattern[] = "/tmp/vd-core-XXXXXX";
        const char* made = mkdtemp(pattern);
        m_path = made ? made : "";
    }
    ~ScratchDir() {
        if (!m_path.empty()) {
            std::string cmd = "rm -rf '" + m_path + "'";
            [[maybe_unused]] int rc = std::system(cmd.c_str());
        }
    }
    const std::string& path() const { return m_path; }
    std::string write(const std::string& name, const std::string& content) const {
        std::string full = m_path + "/" + name;
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the caller gets the path. Writing to the same name again replaces the
        // old content.
        std::ofstream(full, std::ios::binary) << content;
        return full;
    }

private:
    std::string m_path;
};

// Each test gets fresh file access on the real resources, fresh configuration without
// the environment's overrides, a virtual clock and China time.
class CoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // POSIX counts the offset westward, so "CST-8" means eight hours ahead of UTC. tzset makes
        // the C library take it up.
        setenv("TZ", "CST-8", 1);
        tzset();
        for (const char* name : kEnv) {
            if (const char* v = getenv(name)) {
                // The value is copied into a string before the variable is removed, as the pointer
                // from getenv may not survive that.
                m_savedEnv.emplace_back(name, v);
            }
            unsetenv(name);
        }
        vd::FileUtils::destroyInstance();
        vd::FileUtils::getInstance()->addSearchPath("res");
        AppConfig::destroyInstance();
        GameData::resetForTests();
        vd::Clock::instance().useVirtual(kStartMillis);
    }
    void TearDown() override {
        // Everything is unset first because the test may have set variables that did not exist
        // before; only those saved in SetUp come back.
        for (const char* name : kEnv) {
            unsetenv(name);
        }
        for (const auto& [name, value] : m_savedEnv) {
            setenv(name.c_str(), value.c_str(), 1);
        }
        AppConfig::destroyInstance();
        vd::FileUtils::destroyInstance();
        vd::Clock::instance().useReal();
    }
    // Resources read from `dir` alone instead of res/.
    void useResourceDir(const std::string& dir) {
        vd::FileUtils::destroyInstance();
        vd::FileUtils::getInstance()->addSearchPath(dir);
    }

    // 2017-03-05 09:05:07 China time.
    static constexpr int64_t kStartMillis = 1488675907000;
    // SetUp and TearDown both walk this list. A new override variable has to be added here, or a
    // value from the surrounding shell would reach the tests and one set by a test would stay for
    // the next.
    static constexpr const char* kEnv[] = {"VERSEDUEL_SETTINGS", "VERSEDUEL_CONTENT_OVERRIDES",
                                           "VERSEDUEL_DATA_DIR", "VERSEDUEL_DES_KEY",
                                           "VERSEDUEL_WX_APPID", "VERSEDUEL_WX_SECRET"};

private:
    std::vector<std::pair<std::string, std::string>> m_savedEnv;
};
