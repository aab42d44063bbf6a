/*
 * Serves settings and content overrides as texts by key, read from JSON files named by environment
 * variables or the command line. Nothing is read until the first lookup; applyCommandLine marks
 * both maps as stale, so the next lookup reads the files again. Settings are layered: the
 * environment for a few keys, then the extra file, then the bundled settings.json. s_instanceMutex
 * guards the instance pointer, while m_mutex guards the paths, maps and flags; the two load
 * methods rely on their caller holding it.
 */
#include "core/AppConfig.h"

#include <rapidjson/document.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/CoreLog.h"
#include "engine/platform/FileUtils.h"

namespace {

AppConfig* s_instance = nullptr;
std::mutex s_instanceMutex;

struct SecretEnv {
    const char* key;
    const char* env;
};
// For these keys a non-empty environment variable outranks both settings files.
constexpr SecretEnv kSecretEnv[] = {{"DES_KEY", "VERSEDUEL_DES_KEY"},
                                    {"WX_APPID", "VERSEDUEL_WX_APPID"},
                                    {"WX_SECRET", "VERSEDUEL_WX_SECRET"}};

// A variable set to an empty text counts as unset.
std::string envOr(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return (v && *v) ? std::string(v) : fallback;
}

// A file that cannot be opened and an empty one both give "", and the callers treat them alike.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return "";
    }
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Merges the members of a JSON object of texts (numbers are taken as their decimal text)
// into `into`. `what` names the file in log lines; values are never logged.
bool mergeJsonTexts(const std::string& json, const std::string& what,
                    std::unordered_map<std::string, std::string>& into) {
    rapidjson::Document doc;
    doc.Parse(json.data(), json.size());
    if (doc.HasParseError() || !doc.IsObject()) {
        coreLog("%s is not a JSON object; ignored", what.c_str());
        return false;
    }
    // Assignment replaces what is there, so a later file wins over an earlier one, and of
    // duplicate names the last one counts.
    for (auto it = doc.MemberBegin(); it != doc.MemberEnd(); ++it) {
        const auto& v = it->value;
        std::string name(it->name.GetString(), it->name.GetStringLength());
        if (v.IsString()) {
            into[name] = std::string(v.GetString(), v.GetStringLength());
        } else if (v.IsInt64()) {
            into[name] = std::to_string(v.GetInt64());
        } else if (v.IsNumber()) {
            std::ostringstream text;
            text << v.GetDouble();
            into[name] = text.str();
        } else {
            coreLog("%s: \"%s\" is neither text nor number; ignored", what.c_str(), name.c_str());
        }
    }
    return true;
}

}  // namespace

AppConfig* AppConfig::getInstance() {
    std::lock_guard<std::mutex> lock(s_instanceMutex);
    if (!s_instance) {
        s_instance = new AppConfig();
    }
    return s_instance;
}

// Pointers obtained earlier are invalid after this; the next getInstance builds a new object that
// has forgotten the command line.
void AppConfig::destroyInstance() {
    std::lock_guard<std::mutex> lock(s_instanceMutex);
    delete s_instance;
    s_instance = nullptr;
}

// The environment gives the starting paths; applyCommandLine writes to the same fields and so
// overrules it.
AppConfig::AppConfig()
    : m_settingsFile(envOr("VERSEDUEL_SETTINGS", "")),
      m_contentOverridesFile(envOr("VERSEDUEL_CONTENT_OVERRIDES", "")) {}

// Returns argv[0] and the arguments not taken here, in their order: {"app", "--settings",
// "a.json", "x"} gives {"app", "x"} and sets m_settingsFile to "a.json".
std::vector<std::string> AppConfig::applyCommandLine(int argc, const char* const* argv) {
    std::vector<std::string> rest;
    std::string dataDir;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (argc > 0) {
            rest.push_back(argv[0] ? argv[0] : "");
        }
        for (int i = 1; i < argc; ++i) {
            std::string arg = argv[i] ? argv[i] : "";
            std::string* target = nullptr;
            std::string value;
            bool haveValue = false;
            for (auto [flag, field] : {std::pair{"--settings", &m_settingsFile},
                                       std::pair{"--content-overrides", &m_contentOverridesFile},
                                       std::pair{"--data-dir", &m_dataDir}}) {
                size_t len = std::strlen(flag);
                if (arg == flag) {
                    target = field;
                    if (i + 1 < argc && argv[i + 1]) {
                        // Takes the next argument whatever it looks like, even another flag, and
                        // moves `i` past it.
                        value = argv[++i];
                        haveValue = true;
                    }
                } else if (arg.compare(0, len, flag) == 0 && arg.size() > len && arg[len] == '=') {
                    // The '=' must follow the flag directly: "--settings=a.json" has it at index
                    // 10 and yields "a.json", while "--settingsX" is left for the caller.
                    target = field;
                    value = arg.substr(len + 1);
                    haveValue = true;
                }
            }
            if (!target) {
                rest.push_back(arg);
                continue;
            }
            // The flag is dropped from the returned list as well, and the field keeps its former
            // value.
            if (!haveValue || value.empty()) {
                coreLog("%s needs a value; ignored", arg.c_str());
                continue;
            }
            *target = value;
        }
        // New files mean reading them again on next use.
        m_settingsLoaded = false;
        m_overridesLoaded = false;
        // Copied so that FileUtils can be called after the lock is released.
        dataDir = m_dataDir;
    }
    if (!dataDir.empty()) {
        vd::FileUtils::getInstance()->setWritablePath(dataDir);
    }
    return rest;
}

// While settings.json cannot be found, m_settingsLoaded stays false and every lookup comes through
// here again; the two m_logged flags keep that from repeating the log lines.
void AppConfig::loadSettingsIfNeeded() {
    if (!m_settingsLoaded) {
        m_settings.clear();
        std::string base = vd::FileUtils::getInstance()->getStringFromFile("settings.json");
        if (base.empty()) {
            // Not cached: the resource folder may simply not be set up yet.
            if (!m_loggedMissingBase) {
                coreLog("settings.json not found in the resources");
                m_loggedMissingBase = true;
            }
        } else {
            // The result is not looked at: a file with text that does not parse also counts as
            // loaded and is not read again on each lookup.
            mergeJsonTexts(base, "settings.json", m_settings);
            m_settingsLoaded = true;
        }
        // Merged after the base so that its values win: "1" there and "2" here give "2". It is
        // applied even when the base is missing.
        if (!m_settingsFile.empty()) {
            std::string extra = readFile(m_settingsFile);
            if (extra.empty()) {
                if (!m_loggedMissingExtra) {
                    coreLog("settings file %s is missing or empty; ignored",
                            m_settingsFile.c_str());
                    m_loggedMissingExtra = true;
                }
            } else {
                mergeJsonTexts(extra, m_settingsFile, m_settings);
            }
        }
    }
}

void AppConfig::loadOverridesIfNeeded() {
    if (!m_overridesLoaded) {
        m_contentOverrides.clear();
        if (!m_contentOverridesFile.empty()) {
            std::string text = readFile(m_contentOverridesFile);
            if (text.empty()) {
                coreLog("content overrides %s are missing or empty; ignored",
                        m_contentOverridesFile.c_str());
            } else {
                mergeJsonTexts(text, m_contentOverridesFile, m_contentOverrides);
            }
        }
        // Set even when the file is missing, unlike the settings: one that appears later is seen
        // only after applyCommandLine.
        m_overridesLoaded = true;
    }
}

// The environment is read anew on each call, before the lock is taken. An unknown key gives "",
// the same as a key whose value is empty.
std::string AppConfig::getSetting(const std::string& key) {
    for (const auto& secret : kSecretEnv) {
        if (key == secret.key) {
            const char* v = std::getenv(secret.env);
            if (v && *v) {
                return v;
            }
        }
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    loadSettingsIfNeeded();
    auto it = m_settings.find(key);
    return it == m_settings.end() ? std::string() : it->second;
}

// An override with an empty text is still returned as a value; only a key that is absent gives
// nullopt.
std::optional<std::string> AppConfig::findContentOverride(const std::string& key) {
    std::lock_guard<std::mutex> lock(m_mutex);
    loadOverridesIfNeeded();
    auto it = m_contentOverrides.find(key);
    if (it == m_contentOverrides.end()) {
        return std::nullopt;
    }
    return it->second;
}

// This and the two getters below return copies, since applyCommandLine may change the fields once
// the lock is released.
std::string AppConfig::getSettingsFile() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_settingsFile;
}

std::string AppConfig::getContentOverridesFile() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_contentOverridesFile;
}

// Empty unless --data-dir was given, in which case the writable path was set to it too.
std::string AppConfig::getDataDir() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_dataDir;
}
