/*
 * Gives tests a scratch folder and temporary environment changes that are undone when the objects
 * leave scope, plus a helper that reads permission bits. Anything holding files open in the folder
 * should be closed before the folder object is destroyed.
 */
#pragma once

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

// A fresh folder per test, removed with everything in it afterwards.
class TempDir {
public:
    TempDir() {
        // mkdtemp() fills in the X characters in place, so this must be a writable array. If it
        // fails the path stays empty; otherwise a trailing slash is added so that names can simply
        // be appended.
        char tmpl[] = "/tmp/vd-platform-XXXXXX";
        const char* made = ::mkdtemp(tmpl);
        m_path = made ? std::string(made) + "/" : std::string();
    }
    ~TempDir() {
        // An empty path means no folder was made. Otherwise the walk goes depth first, since a
        // folder must be empty before it can be removed, and does not follow symbolic links.
        if (m_path.empty()) return;
        ::nftw(
            m_path.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }, 16,
            FTW_DEPTH | FTW_PHYS);
    }
    // A copy would remove the same folder a second time.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + name; }

    void write(const std::string& name, const std::string& content) const {
        std::ofstream(m_path + name, std::ios::binary) << content;
    }

private:
    std::string m_path;
};

// Sets or clears an environment variable for one scope and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        // Copied at once, because the pointer from getenv() may not survive the change below.
        if (const char* old = std::getenv(name)) m_old = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (m_old)
            ::setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    // Empty when the variable was not set, which differs from being set to an empty string.
    std::optional<std::string> m_old;
};

inline mode_t modeOf(const std::string& path) {
    struct stat st {};
    // The mask drops the file type, so 0100600 becomes 0600. A failed stat() also gives 0.
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}
