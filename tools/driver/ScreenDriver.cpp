/*
 * Finds nodes of the running scene by name and acts on them with synthetic touches. Every lookup
 * walks the tree again from the scene's root, so no node is kept between calls. The named touch
 * methods resolve a node to its world-space centre and send touch phases from there to the
 * engine's dispatcher, while type() calls the edit box directly. The same walk feeds the read-only
 * side: texts, toasts and the printed tree. No frame is run here, so the caller has to tick the
 * game for it to go on.
 */
#include "tools/driver/ScreenDriver.h"

#include <algorithm>
#include <functional>
#include <sstream>

#include "engine/base/Director.h"
#include "engine/base/EventDispatcher.h"
#include "engine/base/Node.h"
#include "engine/base/Scene.h"
#include "engine/base/Touch.h"
#include "engine/ui/Button.h"
#include "engine/ui/EditBox.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/Label.h"
#include "engine/ui/ScrollView.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Sprite.h"
#include "engine/ui/Text.h"

namespace {

// toasts() takes any label at this local z-order for a toast, so the number must stay equal to the
// one toasts are added with.
constexpr int kToastZ = 800;

vd::Node* runningRoot() {
    auto scene = vd::Director::getInstance()->getRunningScene();
    if (!scene) return nullptr;
    return &*scene;
}

// Calls fn on a node before its children, with depth 0 at the root. The child lists are iterated
// in place, so fn must not add or remove nodes.
void walk(vd::Node* node, const std::function<void(vd::Node*, int)>& fn, int depth = 0) {
    fn(node, depth);
    for (const auto& child : node->getChildren()) walk(child.get(), fn, depth + 1);
}

// dynamic_cast also accepts derived types, so a specific type has to be tested before its base.
// With the Widget test first, every node derived from Widget would be reported as "Widget".
std::string kindOf(const vd::Node* node) {
    if (dynamic_cast<const vd::Button*>(node)) return "Button";
    if (dynamic_cast<const vd::EditBox*>(node)) return "EditBox";
    if (dynamic_cast<const vd::Label*>(node)) return "Label";
    if (dynamic_cast<const vd::Text*>(node)) return "Text";
    if (dynamic_cast<const vd::Slider*>(node)) return "Slider";
    if (dynamic_cast<const vd::ScrollView*>(node)) return "ScrollView";
    if (dynamic_cast<const vd::ImageView*>(node)) return "ImageView";
    if (dynamic_cast<const vd::Sprite*>(node)) return "Sprite";
    if (dynamic_cast<const vd::Widget*>(node)) return "Widget";
    return "Node";
}

// Returns true for an empty text too; on false, `out` keeps its old value.
bool textOfNode(vd::Node* node, std::string& out) {
    if (auto* edit = dynamic_cast<vd::EditBox*>(node)) {
        out = edit->getText();
        return true;
    }
    if (auto* button = dynamic_cast<vd::Button*>(node)) {
        out = button->getTitleText();
        return true;
    }
    if (auto* text = dynamic_cast<vd::Text*>(node)) {
        out = text->getString();
        return true;
    }
    return false;
}

void dispatch(vd::TouchPhase phase, const vd::Vec2& point, int id) {
    vd::Director::getInstance()->getEventDispatcher()->dispatchTouch(phase, id, point);
}

// The constant false lets a caller report the missing widget and return in one statement.
bool missing(const std::string& name, std::string* error) {
    if (error) *error = "no visible widget named \"" + name + "\"";
    return false;
}

}  // namespace

std::vector<vd::Node*> ScreenDriver::findAll(const std::string& name) {
    std::vector<vd::Node*> out;
    vd::Node* root = runningRoot();
    if (!root) return out;
    walk(root, [&](vd::Node* node, int) {
        if (node->getName() == name) out.push_back(node);
    });
    return out;
}

// The last visible match wins: of visible, visible, hidden, the second is returned. Whether
// something else covers the node is not checked here; that shows only when a touch is dispatched.
vd::Node* ScreenDriver::find(const std::string& name) {
    // Draw order puts the topmost last, which is what a finger would reach.
    vd::Node* found = nullptr;
    for (vd::Node* node : findAll(name)) {
        if (node->isVisibleInTree()) found = node;
    }
    return found;
}

vd::Vec2 ScreenDriver::centreOf(const vd::Node* node) {
    // Half the content size is the centre in the node's own space, (100, 40) for a 200 by 80 node;
    // the conversion then carries it to world space.
    const vd::Size size = node->getContentSize();
    return node->convertToWorldSpace(vd::Vec2(size.width / 2, size.height / 2));
}

// True means that the touch was sent, not that the widget reacted to it. The name is looked up on
// each call, so a release() after a press() ends the touch where the widget is by then.
bool ScreenDriver::atCentre(const std::string& name, std::string* error,
                            const std::function<void(const vd::Vec2&)>& touch) {
    vd::Node* node = find(name);
    if (!node) return missing(name, error);
    touch(centreOf(node));
    return true;
}

bool ScreenDriver::tap(const std::string& name, std::string* error) { return atCentre(name, error, tapPoint); }

bool ScreenDriver::dragOff(const std::string& name, std::string* error) {
    vd::Node* node = find(name);
    if (!node) return missing(name, error);
    const vd::Vec2 start = centreOf(node);
    const vd::Size size = node->getContentSize();
    // A full scaled width plus 200 from the centre lands beyond the right edge: with centre x 300,
    // width 100 and no scaling, the edge is at 350 and this point at 600. Both points are fixed
    // before the first touch, because its handlers may move or remove the node.
    const vd::Vec2 away(start.x + size.width * node->getScaleX() + 200, start.y);
    touchBegan(start);
    touchMoved(away);
    touchEnded(away);
    return true;
}

bool ScreenDriver::press(const std::string& name, std::string* error) { return atCentre(name, error, touchBegan); }

bool ScreenDriver::release(const std::string& name, std::string* error) { return atCentre(name, error, touchEnded); }

bool ScreenDriver::cancel(const std::string& name, std::string* error) {
    // Both phases use the one centre found before the touch began, even if the widget moves while
    // pressed.
    return atCentre(name, error, [](const vd::Vec2& centre) {
        touchBegan(centre);
        touchCancelled(centre);
    });
}

void ScreenDriver::tapPoint(const vd::Vec2& point) {
    touchBegan(point);
    touchEnded(point);
}

// All four phases share one touch id, so moves and ends belong to the touch that began. The driver
// plays a single finger.
void ScreenDriver::touchBegan(const vd::Vec2& point) { dispatch(vd::TouchPhase::Began, point, kTouchId); }
void ScreenDriver::touchMoved(const vd::Vec2& point) { dispatch(vd::TouchPhase::Moved, point, kTouchId); }
void ScreenDriver::touchEnded(const vd::Vec2& point) { dispatch(vd::TouchPhase::Ended, point, kTouchId); }
void ScreenDriver::touchCancelled(const vd::Vec2& point) {
    dispatch(vd::TouchPhase::Cancelled, point, kTouchId);
}

bool ScreenDriver::type(const std::string& name, const std::string& text, std::string* error) {
    // A missing node and a node that is no edit box both give a null pointer here, hence the same
    // error for both.
    auto* edit = dynamic_cast<vd::EditBox*>(find(name));
    if (!edit) {
        if (error) *error = "no visible edit box named \"" + name + "\"";
        return false;
    }
    edit->simulateTyping(text);
    return true;
}

bool ScreenDriver::textOf(const std::string& name, std::string& out) {
    vd::Node* node = find(name);
    if (!node) {
        // A hidden text still has a text; look it up among all nodes of that name.
        auto all = findAll(name);
        if (all.empty()) return false;
        // With no visible match, the last one in draw order supplies the text.
        node = all.back();
    }
    return textOfNode(node, out);
}

bool ScreenDriver::isVisible(const std::string& name) { return find(name) != nullptr; }

std::vector<std::string> ScreenDriver::toasts() {
    // Each text is paired with its order of arrival, because the walk follows the tree and not
    // time. Found as (7, "b") and (5, "a"), they sort to "a", "b".
    std::vector<std::pair<uint64_t, std::string>> found;
    vd::Node* root = runningRoot();
    if (!root) return {};
    walk(root, [&](vd::Node* node, int) {
        auto* label = dynamic_cast<vd::Label*>(node);
        if (label && label->getLocalZOrder() == kToastZ) {
            found.emplace_back(label->getOrderOfArrival(), label->getString());
        }
    });
    std::sort(found.begin(), found.end());
    std::vector<std::string> out;
    for (auto& entry : found) out.push_back(entry.second);
    return out;
}

std::string ScreenDriver::dump() {
    std::ostringstream out;
    vd::Node* root = runningRoot();
    if (!root) return "(no running scene)\n";
    walk(root, [&](vd::Node* node, int depth) {
        // Two spaces per level: a grandchild of the root, at depth 2, is indented by four.
        out << std::string(static_cast<size_t>(depth) * 2, ' ') << kindOf(node);
        if (!node->getName().empty()) out << " \"" << node->getName() << "\"";
        const vd::Vec2 p = node->getPosition();
        const vd::Size s = node->getContentSize();
        out << " at (" << p.x << ", " << p.y << ") size " << s.width << "x" << s.height;
        // This is the node's own flag, so a visible child of a hidden parent is printed without
        // the mark.
        if (!node->isVisible()) out << " hidden";
        if (auto* widget = dynamic_cast<vd::Widget*>(node); widget && !widget->isEnabled()) {
            out << " disabled";
        }
        std::string text;
        if (textOfNode(node, text) && !text.empty()) out << " text \"" << text << "\"";
        out << "\n";
    });
    return out.str();
}
