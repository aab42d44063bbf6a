#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

/// Where the game's settings come from. Three layers, each over the one before:
/// "settings.json" in the resources, the file of --settings (or $VERSEDUEL_SETTINGS),
/// and for the secrets "DES_KEY", "WX_APPID", "WX_SECRET" the environment variables
/// VERSEDUEL_DES_KEY, VERSEDUEL_WX_APPID, VERSEDUEL_WX_SECRET. Texts of "Content.json"
/// may be overridden by the file of --content-overrides (or $VERSEDUEL_CONTENT_OVERRIDES).
/// On the command line and in the environment both, the command line wins.
/// Setting values are never logged. Safe to call from any thread.
class AppConfig {
public:
    static AppConfig* getInstance();
    /// Forgets everything read so far; the next use reads the environment and files again.
    static void destroyInstance();

    /// Takes out --settings FILE, --content-overrides FILE and --data-dir DIR (also written
    /// --name=value) and returns the other arguments, the program name first. --data-dir
    /// becomes the engine's writable folder at once.
    std::vector<std::string> applyCommandLine(int argc, const char* const* argv);

    /// The setting's text, "" when no layer has it.
    std::string getSetting(const std::string& key);
    /// The overriding text of a "Content.json" key, if the overrides file has one.
    std::optional<std::string> findContentOverride(const std::string& key);

    std::string getSettingsFile();
    std::string getContentOverridesFile();
    /// The folder given by --data-dir, "" when none was given (the engine then falls back
    /// to $VERSEDUEL_DATA_DIR or the user's data folder).
    std::string getDataDir();

private:
    AppConfig();

    void loadSettingsIfNeeded();
    void loadOverridesIfNeeded();

    std::mutex m_mutex;
    std::string m_settingsFile;
    std::string m_contentOverridesFile;
    std::string m_dataDir;
    bool m_settingsLoaded = false;
    bool m_overridesLoaded = false;
    bool m_loggedMissingBase = false;
    bool m_loggedMissingExtra = false;
    std::unordered_map<std::string, std::string> m_settings;
    std::unordered_map<std::string, std::string> m_contentOverrides;
};
