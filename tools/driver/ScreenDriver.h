#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/base/Geometry.h"

namespace vd {
class Node;
}

/// Drives the running game the way a finger would: widgets are found by name in the
/// running scene and touched at their centre through the engine's touch dispatcher, so a
/// hidden, disabled or covered widget does not act. Used by the test harness and by
/// verseduel-sim. Main thread only.
class ScreenDriver {
public:
    /// The topmost visible node of that name in the running scene; nullptr when none.
    static vd::Node* find(const std::string& name);
    /// Every node of that name, in draw order.
    static std::vector<vd::Node*> findAll(const std::string& name);

    /// The centre of the node in design coordinates.
    static vd::Vec2 centreOf(const vd::Node* node);

    /// Began and ended at the widget's centre. False (with a reason) when it is not there.
    static bool tap(const std::string& name, std::string* error = nullptr);
    /// Began at the widget, moved off it and ended there: a cancelled press.
    static bool dragOff(const std::string& name, std::string* error = nullptr);
    /// The two halves of a tap, for what a widget does while it is held: `press` begins a
    /// touch at the widget's centre and leaves it down, `release` ends it there.
    static bool press(const std::string& name, std::string* error = nullptr);
    static bool release(const std::string& name, std::string* error = nullptr);
    /// Began at the widget's centre, then cancelled by the system (a call, a gesture).
    static bool cancel(const std::string& name, std::string* error = nullptr);
    static void tapPoint(const vd::Vec2& point);
    static void touchBegan(const vd::Vec2& point);
    static void touchMoved(const vd::Vec2& point);
    static void touchEnded(const vd::Vec2& point);
    static void touchCancelled(const vd::Vec2& point);

    /// Types into an edit box as a player would, delegate calls included: opens its keyboard
    /// (editing starts from the text it holds), appends the characters one by one and leaves
    /// it editing, as a player who has not pressed return yet.
    static bool type(const std::string& name, const std::string& text, std::string* error = nullptr);

    /// The text a widget shows: text, label, button title or edit box text.
    static bool textOf(const std::string& name, std::string& out);
    /// Whether the named node exists and is visible with all its ancestors.
    static bool isVisible(const std::string& name);

    /// Texts of every toast label in the running scene, oldest first.
    static std::vector<std::string> toasts();
    /// The running scene as an indented tree: kind, name, position, size, visibility, text.
    static std::string dump();

private:
    static constexpr int kTouchId = 1;

    // Touches the centre of the topmost visible widget of that name; false (with a reason)
    // when there is none.
    static bool atCentre(const std::string& name, std::string* error,
                         const std::function<void(const vd::Vec2&)>& touch);
};
