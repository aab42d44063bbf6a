/*
 * Finds, reads and writes files through two separate ways of resolving a name. Reads go through
 * resolveReadable, which tries the search paths in order; writes, removals and directory calls go
 * through resolveWritableTarget, which puts relative paths in the writable folder. Search paths
 * are resolved once, when added, while the writable folder is worked out anew on each call. The
 * member mutex covers just the copying or changing of these settings, so no disk access happens
 * while it is held.
 */
#include "engine/platform/FileUtils.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace vd {

namespace {

std::unique_ptr<FileUtils> s_instance;
// Guards creation and removal of the instance; the settings inside it have their own mutex.
std::mutex s_instanceMutex;

bool isAbsolute(const std::string& path) { return !path.empty() && path[0] == '/'; }

std::string withSlash(std::string path) {
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

std::string envOrEmpty(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string executableDir() {
    char buf[4096];
    // readlink does not terminate the text with a zero, so the string is built from the returned
    // length.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0) return "./";
    std::string path(buf, static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    // The slash is kept: "/opt/game/app" gives "/opt/game/".
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

std::string currentDir() {
    char buf[4096];
    if (::getcwd(buf, sizeof(buf)) == nullptr) return "./";
    return withSlash(buf);
}

std::string homeDir() {
    std::string home = envOrEmpty("HOME");
    if (!home.empty()) return home;
    struct passwd pw {};
    struct passwd* found = nullptr;
    char buf[4096];
    // getpwuid_r also returns 0 when the user has no entry, leaving found null, so both are
    // tested. pw_dir points into buf and is copied into the returned string before buf goes away.
    if (::getpwuid_r(::getuid(), &pw, buf, sizeof(buf), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return "/tmp";
}

bool statPath(const std::string& path, struct stat& st) { return ::stat(path.c_str(), &st) == 0; }

bool isDir(const std::string& path) {
    struct stat st {};
    return statPath(path, st) && S_ISDIR(st.st_mode);
}

// mkdir -p. Parents we create keep owner access so the leaf can still be made inside them.
bool makeDirs(const std::string& path, mode_t mode) {
    if (path.empty()) return false;
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    // Walks the path one prefix at a time: "/a/b" tries "/a", then "/a/b". Searching from pos + 1
    // skips the leading slash, and the last prefix is reached when no further slash is found.
    size_t pos = 0;
    while (pos != std::string::npos) {
        pos = trimmed.find('/', pos + 1);
        const std::string prefix = trimmed.substr(0, pos);
        if (prefix.empty()) continue;
        const bool leaf = pos == std::string::npos;
        // With mode 0500 the parents get 0700 and the leaf 0500. The mask keeps the permission
        // bits and drops file type bits.
        const mode_t want = (leaf ? mode : (mode | S_IRWXU)) & 07777;
        struct stat st {};
        if (statPath(prefix, st)) {
            if (!S_ISDIR(st.st_mode)) return false;
            continue;
        }
        if (::mkdir(prefix.c_str(), want) != 0) {
            // Another process or thread may have made the directory since the stat above, which
            // counts as success.
            if (errno == EEXIST && isDir(prefix)) continue;
            std::fprintf(stderr, "[FileUtils] cannot create directory %s: %s\n", prefix.c_str(),
                         std::strerror(errno));
            return false;
        }
        // mkdir narrows the bits by the umask; the caller asked for these exact ones.
        ::chmod(prefix.c_str(), want);
    }
    return true;
}

bool readWhole(const std::string& path, std::vector<char>& out) {
    struct stat st {};
    // Checked before opening, since a directory cannot be read this way and opening a pipe could
    // block. The output is left untouched on this path.
    if (path.empty() || !statPath(path, st) || !S_ISREG(st.st_mode)) return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "[FileUtils] cannot open %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    out.clear();
    // The size is a hint that saves reallocations; the loop reads to the end of the file even if
    // its length has changed since.
    out.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof(buf));
        if (n == 0) break;
        if (n < 0) {
            // A signal interrupted the read before any data came, so it is tried again.
            if (errno == EINTR) continue;
            std::fprintf(stderr, "[FileUtils] cannot read %s: %s\n", path.c_str(), std::strerror(errno));
            ::close(fd);
            // Drops what was read so far, so a caller never takes part of a file for the whole.
            out.clear();
            return false;
        }
        out.insert(out.end(), buf, buf + n);
    }
    ::close(fd);
    return true;
}

}  // namespace

// The pointer stays valid until destroyInstance, so it must not be kept across that call.
FileUtils* FileUtils::getInstance() {
    std::lock_guard<std::mutex> lock(s_instanceMutex);
    if (!s_instance) s_instance.reset(new FileUtils());
    return s_instance.get();
}

void FileUtils::destroyInstance() {
    std::lock_guard<std::mutex> lock(s_instanceMutex);
    s_instance.reset();
}

std::string FileUtils::resolveSearchPath(const std::string& path) const {
    if (isAbsolute(path)) return withSlash(path);
    if (path == "res" || path.rfind("res/", 0) == 0) {
        std::string root = envOrEmpty("VERSEDUEL_RES_DIR");
        root = root.empty() ? executableDir() + "res" : root;
        // "res" has 3 characters and "res/img" has 7, so the cut at min(size, 4) leaves "" and
        // "img". The results are the root itself and the root plus "img/".
        return withSlash(withSlash(root) + path.substr(std::min<size_t>(path.size(), 4)));
    }
    return withSlash(currentDir() + path);
}

void FileUtils::addSearchPath(const std::string& path) {
    if (path.empty()) return;
    const std::string resolved = resolveSearchPath(path);
    std::lock_guard<std::mutex> lock(m_mutex);
    // Duplicates are compared after resolving, so "res" and "res/" count as the same path.
    if (std::find(m_searchPaths.begin(), m_searchPaths.end(), resolved) == m_searchPaths.end())
        m_searchPaths.push_back(resolved);
}

std::vector<std::string> FileUtils::getSearchPaths() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_searchPaths;
}

void FileUtils::removeAllSearchPaths() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_searchPaths.clear();
}

std::string FileUtils::resolveReadable(const std::string& name, bool filesOnly) const {
    if (name.empty()) return "";
    // No existence check is made for an absolute name, even with filesOnly; the callers find out
    // when they stat or open it.
    if (isAbsolute(name)) return name;
    // Works on a copy of the list, so the lock is not held during the disk lookups. The first
    // match wins, which lets an earlier path override a file in a later one.
    for (const std::string& dir : getSearchPaths()) {
        std::string candidate = dir + name;
        struct stat st {};
        if (statPath(candidate, st) && (!filesOnly || S_ISREG(st.st_mode))) return candidate;
    }
    return "";
}

std::string FileUtils::fullPathForFilename(const std::string& name) const { return resolveReadable(name, false); }

bool FileUtils::isFileExist(const std::string& name) const {
    const std::string path = resolveReadable(name, true);
    struct stat st {};
    // Needed for absolute names, which resolveReadable returns unchecked.
    return !path.empty() && statPath(path, st) && S_ISREG(st.st_mode);
}

bool FileUtils::isDirectoryExist(const std::string& path) const {
    // For a relative path, resolving also creates the writable folder if it is missing.
    return !path.empty() && isDir(resolveWritableTarget(path));
}

std::string FileUtils::getStringFromFile(const std::string& name) const {
    std::vector<char> bytes;
    // An unresolved name arrives as "", which readWhole rejects, so a missing file and an empty
    // one both give "".
    if (!readWhole(resolveReadable(name, true), bytes)) return "";
    return std::string(bytes.begin(), bytes.end());
}

std::vector<unsigned char> FileUtils::getDataFromFile(const std::string& name) const {
    std::vector<char> bytes;
    if (!readWhole(resolveReadable(name, true), bytes)) return {};
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

std::string FileUtils::resolveWritableTarget(const std::string& path) const {
    return isAbsolute(path) ? path : getWritablePath() + path;
}

bool FileUtils::writeBytes(const char* data, size_t size, const std::string& fullPath) {
    // A trailing slash names a directory, which cannot be the target of the rename.
    if (fullPath.empty() || fullPath.back() == '/') return false;
    const std::string target = resolveWritableTarget(fullPath);
    // The temporary file sits beside the target because rename cannot cross file systems. mkstemp
    // replaces the X's in place and creates the file with mode 0600, which the finished file
    // keeps.
    std::string tmpl = target + ".XXXXXX";
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0) {
        std::fprintf(stderr, "[FileUtils] cannot write %s: %s\n", target.c_str(), std::strerror(errno));
        return false;
    }
    size_t done = 0;
    bool ok = true;
    while (done < size) {
        // write may take fewer bytes than asked, so the loop continues from where it stopped. With
        // size 0 it is skipped and an empty file results.
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    // The data must be on disk before the rename makes it the file's content.
    ok = ok && ::fsync(fd) == 0;
    // close stands first so that it runs even after an earlier failure; its own error, which can
    // report a late write problem, also fails the call.
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(tmpl.c_str(), target.c_str()) == 0;
    if (!ok) {
        std::fprintf(stderr, "[FileUtils] cannot write %s: %s\n", target.c_str(), std::strerror(errno));
        ::unlink(tmpl.c_str());
    }
    return ok;
}

bool FileUtils::writeStringToFile(const std::string& data, const std::string& fullPath) {
    return writeBytes(data.data(), data.size(), fullPath);
}

bool FileUtils::writeDataToFile(const std::vector<unsigned char>& data, const std::string& fullPath) {
    return writeBytes(reinterpret_cast<const char*>(data.data()), data.size(), fullPath);
}

bool FileUtils::removeFile(const std::string& fullPath) {
    if (fullPath.empty()) return false;
    // unlink refuses directories, so this removes files and links.
    return ::unlink(resolveWritableTarget(fullPath).c_str()) == 0;
}

bool FileUtils::createDirectory(const std::string& fullPath, mode_t mode) {
    if (fullPath.empty()) return false;
    return makeDirs(resolveWritableTarget(fullPath), mode);
}

std::string FileUtils::getWritablePath() const {
    std::string path;
    {
        // The lock ends before the folder is looked up or created, and the mutex is not recursive,
        // so this must not be called with m_mutex held.
        std::lock_guard<std::mutex> lock(m_mutex);
        path = m_writablePath;
    }
    if (path.empty()) path = envOrEmpty("VERSEDUEL_DATA_DIR");
    if (path.empty()) {
        const std::string xdg = envOrEmpty("XDG_DATA_HOME");
        // A relative or unset XDG_DATA_HOME is passed over in favour of the home directory.
        path = isAbsolute(xdg) ? withSlash(xdg) + "verseduel" : withSlash(homeDir()) + ".local/share/verseduel";
    }
    // A relative setting follows the working directory at the time of the call: "data" in "/srv"
    // becomes "/srv/data/".
    if (!isAbsolute(path)) path = currentDir() + path;
    path = withSlash(path);
    // Created on demand, owner-only: it holds the player's own data.
    if (!isDir(path)) makeDirs(path, 0700);
    return path;
}

void FileUtils::setWritablePath(const std::string& path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // An empty path clears the setting, so the environment decides again; withSlash would turn it
    // into "/", the root directory.
    m_writablePath = path.empty() ? std::string() : withSlash(path);
}

}  // namespace vd
