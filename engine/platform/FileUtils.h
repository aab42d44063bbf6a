#pragma once

#include <sys/types.h>

#include <mutex>
#include <string>
#include <vector>

namespace vd {

/// File access of the engine: a list of search paths for read-only resources and one
/// writable folder for the player's data. Nothing is cached, so a file written or removed
/// is seen at once by the next lookup. Intended for the main thread; the methods lock, so
/// another thread may read files as well.
class FileUtils {
public:
    /// The process-wide instance, created on first use.
    static FileUtils* getInstance();
    /// Drops the instance (search paths and writable folder); tests start fresh with it.
    static void destroyInstance();

    /// Appends a search path. "res" (or "res/...") resolves against the resource root:
    /// $VERSEDUEL_RES_DIR if set, else the folder "res" next to the executable. An absolute
    /// path is used as it is; another relative path is taken from the current directory.
    /// Adding a path twice keeps the first place.
    void addSearchPath(const std::string& path);
    /// Resolved search paths in lookup order, each ending with "/".
    std::vector<std::string> getSearchPaths() const;
    void removeAllSearchPaths();

    /// The first search path that holds `name` (file or directory), joined with it; ""
    /// when none does. Absolute names are returned unchanged. Reads look for files only.
    std::string fullPathForFilename(const std::string& name) const;
    /// True when `name` resolves to a regular file.
    bool isFileExist(const std::string& name) const;
    /// True when the path (absolute, or relative to the writable folder) is a directory.
    bool isDirectoryExist(const std::string& path) const;

    /// Whole file as text; "" when missing or unreadable.
    std::string getStringFromFile(const std::string& name) const;
    /// Whole file as bytes; empty when missing or unreadable.
    std::vector<unsigned char> getDataFromFile(const std::string& name) const;

    /// Writes the whole file, replacing earlier content. The data goes to a temporary file
    /// that is renamed over the target, so a crash never leaves a half-written file.
    /// A relative path is taken inside the writable folder. The folder must exist.
    bool writeStringToFile(const std::string& data, const std::string& fullPath);
    bool writeDataToFile(const std::vector<unsigned char>& data, const std::string& fullPath);
    /// Removes a file; false when it did not exist or could not be removed.
    bool removeFile(const std::string& fullPath);
    /// Creates the directory and any missing parents. New directories get exactly `mode`
    /// (not narrowed by the umask); existing ones are left as they are. True when the
    /// directory exists afterwards.
    bool createDirectory(const std::string& fullPath, mode_t mode = 0755);

    /// The writable folder, ending with "/": from setWritablePath, else $VERSEDUEL_DATA_DIR,
    /// else $XDG_DATA_HOME/verseduel/, else ~/.local/share/verseduel/. Created (owner-only)
    /// on first use.
    std::string getWritablePath() const;
    void setWritablePath(const std::string& path);

private:
    FileUtils() = default;

    std::string resolveSearchPath(const std::string& path) const;
    std::string resolveWritableTarget(const std::string& path) const;
    std::string resolveReadable(const std::string& name, bool filesOnly) const;
    bool writeBytes(const char* data, size_t size, const std::string& fullPath);

    mutable std::mutex m_mutex;
    std::vector<std::string> m_searchPaths;
    std::string m_writablePath;
};

}  // namespace vd
