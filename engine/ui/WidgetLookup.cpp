/*
 * Builds the message for a failed widget lookup, telling a missing name from a node of the wrong
 * kind, then aborts.
 */
#include "engine/ui/WidgetLookup.h"

#include <cxxabi.h>

#include <memory>

#include "engine/ui/UiLog.h"

namespace vd {

std::string widgetKindName(const std::type_info& type) {
    int status = 0;
    // The demangler allocates its result with malloc, so it is released with free. If demangling
    // fails, the raw type name is used; otherwise "vd::Text" becomes "Text".
    std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    std::string s = status == 0 && name ? name.get() : type.name();
    if (s.rfind("vd::", 0) == 0) s = s.substr(4);
    return s;
}

void failWidgetLookup(const Node* root, const std::string& name, const std::type_info& expected,
                      const Node* found) {
    const std::string where = root ? "\"" + root->getName() + "\"" : "a null root";
    if (!found) {
        uiLog("widget \"%s\" (%s) not found under %s", name.c_str(),
              widgetKindName(expected).c_str(), where.c_str());
    } else {
        // Dereferencing the node makes typeid report its actual class rather than Node.
        uiLog("widget \"%s\" under %s is a %s, not a %s", name.c_str(), where.c_str(),
              widgetKindName(typeid(*found)).c_str(), widgetKindName(expected).c_str());
    }
    std::abort();
}

}  // namespace vd
