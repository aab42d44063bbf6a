#pragma once

#include <cstdlib>
#include <string>
#include <typeinfo>

#include "engine/base/Node.h"

namespace vd {

/// Readable name of a type for the lookup failure message.
std::string widgetKindName(const std::type_info& type);
/// Logs the failed lookup ("widget \"btnBack\" not found under \"root\"" or "... is a Text,
/// not a Button") and aborts: a missing or mistyped layout widget is a programming error.
[[noreturn]] void failWidgetLookup(const Node* root, const std::string& name,
                                   const std::type_info& expected, const Node* found);

/// Searches the whole tree under `root` (the root included) for a node named `name` of kind
/// T; nullptr when there is none. For nodes a screen creates itself.
template <class T>
T* tryFind(Node* root, const std::string& name) {
    return dynamic_cast<T*>(seekNodeByName(root, name));
}

/// Like tryFind, but a missing name or a node of another kind fails loudly (log, abort).
/// The layout owns the widget; the pointer stays valid while it is in the tree.
template <class T>
T* findWidget(Node* root, const std::string& name) {
    Node* node = root ? seekNodeByName(root, name) : nullptr;
    T* typed = dynamic_cast<T*>(node);
    if (!typed) failWidgetLookup(root, name, typeid(T), node);
    return typed;
}

}  // namespace vd
