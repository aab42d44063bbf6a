/*
 * Keeps the process's current host and lets callers invoke its methods by name and signature.
 * There is a table for each result kind, and a call returns false when no usable entry exists. The
 * installed host is never null, so callers can use current() without a check.
 */
#include "app/host/HostActivity.h"

namespace {
std::unique_ptr<HostActivity>& installed() {
    static std::unique_ptr<HostActivity> s_host = std::make_unique<HostActivity>();
    return s_host;
}
}  // namespace

// install destroys the previous host, so do not keep this reference across a call to it.
HostActivity& HostActivity::current() { return *installed(); }

void HostActivity::install(std::unique_ptr<HostActivity> host) {
    // Null puts back a plain HostActivity instead of leaving no host.
    installed() = host ? std::move(host) : std::make_unique<HostActivity>();
}

void HostActivity::addIntMethod(const std::string& name, const std::string& signature,
                                IntMethod m) {
    // Adding the same name and signature again replaces the earlier method; another signature
    // makes a separate entry.
    m_intMethods[{name, signature}] = std::move(m);
}

void HostActivity::addStringMethod(const std::string& name, const std::string& signature,
                                   StringMethod m) {
    m_stringMethods[{name, signature}] = std::move(m);
}

void HostActivity::addVoidMethod(const std::string& name, const std::string& signature,
                                 VoidMethod m) {
    m_voidMethods[{name, signature}] = std::move(m);
}

// Clears the key from all three tables, as the caller does not say which kind it was; absent keys
// are ignored.
void HostActivity::removeMethod(const std::string& name, const std::string& signature) {
    const Key key{name, signature};
    m_intMethods.erase(key);
    m_stringMethods.erase(key);
    m_voidMethods.erase(key);
}

// On false, result is left untouched, so callers can preset a default, as onCheckNetwork1 does
// with 1.
bool HostActivity::callStaticIntMethod(const std::string& name, const std::string& signature,
                                       int& result) {
    auto it = m_intMethods.find({name, signature});
    // An entry holding an empty function counts as missing, since calling it would throw.
    if (it == m_intMethods.end() || !it->second) return false;
    // Copy first: a method may replace the host's table while it runs.
    IntMethod m = it->second;
    result = m();
    return true;
}

bool HostActivity::callStaticStringMethod(const std::string& name, const std::string& signature,
                                          std::string& result) {
    auto it = m_stringMethods.find({name, signature});
    if (it == m_stringMethods.end() || !it->second) return false;
    // Copied for the same reason as in callStaticIntMethod.
    StringMethod m = it->second;
    result = m();
    return true;
}

bool HostActivity::callStaticVoidMethod(const std::string& name, const std::string& signature) {
    auto it = m_voidMethods.find({name, signature});
    if (it == m_voidMethods.end() || !it->second) return false;
    // The copy matters here too: the running method stays valid even if it removes its own entry.
    VoidMethod m = it->second;
    m();
    return true;
}
