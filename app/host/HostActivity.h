#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

/// The native-call bridge to the platform host. Native code calls static host methods by
/// name and signature ("getNetType", "()I"); a method the host does not offer is simply
/// not found, and the caller then falls back as its screen expects. Hosts (the desktop
/// host of the game, the scripted host of the tests) fill the method table. Main thread
/// only.
class HostActivity {
public:
    using IntMethod = std::function<int()>;
    using StringMethod = std::function<std::string()>;
    using VoidMethod = std::function<void()>;

    /// The installed host; an empty host (no methods) until one is installed.
    static HostActivity& current();
    /// Replaces the installed host; the previous one is destroyed.
    static void install(std::unique_ptr<HostActivity> host);

    virtual ~HostActivity() = default;

    void addIntMethod(const std::string& name, const std::string& signature, IntMethod m);
    void addStringMethod(const std::string& name, const std::string& signature, StringMethod m);
    void addVoidMethod(const std::string& name, const std::string& signature, VoidMethod m);
    void removeMethod(const std::string& name, const std::string& signature);

    /// Each returns false when no method of that name and signature exists.
    bool callStaticIntMethod(const std::string& name, const std::string& signature, int& result);
    bool callStaticStringMethod(const std::string& name, const std::string& signature,
                                std::string& result);
    bool callStaticVoidMethod(const std::string& name, const std::string& signature);

private:
    using Key = std::pair<std::string, std::string>;
    std::map<Key, IntMethod> m_intMethods;
    std::map<Key, StringMethod> m_stringMethods;
    std::map<Key, VoidMethod> m_voidMethods;
};
