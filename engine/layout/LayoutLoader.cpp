/*
 * Builds a widget tree from JSON text, walking the nodes depth first. load reads the text,
 * loadFromString parses it and starts a Builder, whose build makes one widget, applies the keys of
 * its kind in special and the shared ones in common, then recurses into the children. The typed
 * readers (number, text, color and so on) check a value and pass it to a setter lambda; an absent
 * key leaves the widget as it was. The first bad value clears m_ok, which turns the whole result
 * into null, so a caller never gets part of a tree.
 */
#include "engine/layout/LayoutLoader.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <functional>
#include <map>
#include <set>

#include "engine/platform/FileUtils.h"
#include "engine/ui/Button.h"
#include "engine/ui/EditBox.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/LoadingBar.h"
#include "engine/ui/Panel.h"
#include "engine/ui/ProgressTimer.h"
#include "engine/ui/ScrollView.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Sprite.h"
#include "engine/ui/Text.h"
#include "engine/ui/TextBMFont.h"
#include "engine/ui/UiLog.h"

namespace vd {
namespace {

using Json = rapidjson::Value;

// One build: where we are, for log lines, and whether anything failed.
class Builder {
public:
    explicit Builder(std::string source) : m_source(std::move(source)) {}

    // `path` is the parent's path, empty for the root; the node's own name is added inside. A null
    // result for one node drops the whole tree.
    std::shared_ptr<Widget> build(const Json& node, const std::string& path);

private:
    // Returns false so that a reader can end with `return fail(...)`. Just the first failure of a
    // build is logged: common and special go on reading keys after a bad value, and their later
    // errors would only add lines about a tree that is already given up.
    bool fail(const std::string& path, const std::string& what) {
        if (m_ok)
            uiLog("layout \"%s\": %s at %s; not loaded", m_source.c_str(), what.c_str(),
                  path.c_str());
        m_ok = false;
        return false;
    }

    // Gives false only when the key is present with the wrong type; an absent key gives true
    // without calling `set`. HasMember has to come first, because RapidJSON asserts when
    // operator[] is used on a missing member. `set` runs before the return, so the lambdas may
    // capture locals by reference. The readers below follow the same pattern.
    bool number(const Json& o, const char* key, const std::string& path,
                std::function<void(float)> set) {
        if (!o.HasMember(key)) return true;
        if (!o[key].IsNumber()) return fail(path, std::string("\"") + key + "\" must be a number");
        set(o[key].GetFloat());
        return true;
    }
    // IsInt accepts whole numbers that fit a 32-bit int: 3 passes, while 3.0 is held as a double
    // and fails, as does 3000000000.
    bool integer(const Json& o, const char* key, const std::string& path,
                 std::function<void(int)> set) {
        if (!o.HasMember(key)) return true;
        if (!o[key].IsInt()) return fail(path, std::string("\"") + key + "\" must be an integer");
        set(o[key].GetInt());
        return true;
    }
    // Takes JSON true and false alone; 0, 1 and "true" are refused rather than converted.
    bool boolean(const Json& o, const char* key, const std::string& path,
                 std::function<void(bool)> set) {
        if (!o.HasMember(key)) return true;
        if (!o[key].IsBool())
            return fail(path, std::string("\"") + key + "\" must be true or false");
        set(o[key].GetBool());
        return true;
    }
    // The length goes along with the pointer, so a text with an escaped zero character inside is
    // kept whole instead of being cut there.
    bool text(const Json& o, const char* key, const std::string& path,
              std::function<void(const std::string&)> set) {
        if (!o.HasMember(key)) return true;
        if (!o[key].IsString()) return fail(path, std::string("\"") + key + "\" must be a text");
        set(std::string(o[key].GetString(), o[key].GetStringLength()));
        return true;
    }
    // An array of `n` numbers.
    bool numbers(const Json& o, const char* key, size_t n, const std::string& path,
                 std::function<void(const float*)> set) {
        if (!o.HasMember(key)) return true;
        const Json& v = o[key];
        // The length must match exactly: for a two-number key both [1] and [1, 2, 3] fail.
        if (!v.IsArray() || v.Size() != n) {
            return fail(path, std::string("\"") + key + "\" must be an array of " +
                                  std::to_string(n) + " numbers");
        }
        // `n` must not exceed the 4 slots here; the callers use 2, 3 and 4. `set` runs after every
        // element has passed, so it never sees a half-read array, and the pointer it gets is valid
        // only during that call.
        float out[4] = {0, 0, 0, 0};
        for (rapidjson::SizeType i = 0; i < n; ++i) {
            if (!v[i].IsNumber())
                return fail(path, std::string("\"") + key + "\" must hold numbers");
            out[i] = v[i].GetFloat();
        }
        set(out);
        return true;
    }
    // Three channels, each clamped to 0..255 and cut to a whole number: [300, -5, 127.9] becomes
    // (255, 0, 127). The clamp must come before the cast, since converting a float outside the
    // range of uint8_t is undefined in C++.
    bool color(const Json& o, const char* key, const std::string& path,
               std::function<void(const Color3B&)> set) {
        return numbers(o, key, 3, path, [&](const float* c) {
            auto channel = [](float f) {
                return static_cast<uint8_t>(f < 0 ? 0 : f > 255 ? 255 : f);
            };
            set(Color3B(channel(c[0]), channel(c[1]), channel(c[2])));
        });
    }
    // Turns a word into a number that the caller casts to a widget enum, so the tables in special
    // must agree with the values of those enums. For example "hAlign": "center" finds 1, which is
    // cast to TextHAlignment. Upper and lower case count, and an unlisted word fails the load
    // instead of falling back to a default.
    bool alignment(const Json& o, const char* key, const std::string& path,
                   const std::map<std::string, int>& names, std::function<void(int)> set) {
        bool ok = true;
        text(o, key, path, [&](const std::string& s) {
            auto it = names.find(s);
            if (it == names.end()) {
                ok = fail(path, std::string("\"") + key + "\" has the unknown value \"" + s + "\"");
            } else {
                set(it->second);
            }
        });
        // The result of text() is dropped above, so a value that is not a text shows up here
        // through m_ok. An earlier failure in the same build makes this false too.
        return ok && m_ok;
    }

    std::shared_ptr<Widget> create(const std::string& kind, const Json& o, const std::string& path);
    bool common(Widget& w, const Json& o, const std::string& path);
    bool special(Widget& w, const std::string& kind, const Json& o, const std::string& path);
    void warnUnknownKeys(const std::string& kind, const Json& o, const std::string& path);

    std::string m_source;
    // Goes from true to false once and is not set back, so a Builder serves a single load. special
    // and common return it as the verdict on everything read so far.
    bool m_ok = true;
};

// Used for the unknown-key warning only. A key that common() reads but this set lacks would still
// be applied, yet be logged as ignored, so keep the two in step. "kind" and "children" are read by
// build itself.
const std::set<std::string> kCommonKeys = {
    "kind",       "name",         "tag",           "x",
    "y",          "anchor",       "size",          "scale",
    "rotation",   "opacity",      "color",         "visible",
    "z",          "enabled",      "touchEnabled",  "percentX",
    "percentY",   "percentWidth", "percentHeight", "alignLeft",
    "alignRight", "alignTop",     "alignBottom",   "children"};

// The keys special() reads for each kind, plus the "image" that create() reads for a
// ProgressTimer. Every kind that create() accepts needs an entry, even an empty one like "Node",
// because warnUnknownKeys looks it up with at(), which throws on a missing kind. "color" on a Text
// or EditBox is covered by the common keys.
const std::map<std::string, std::set<std::string>> kKindKeys = {
    {"Node", {}},
    {"Panel", {"image", "backgroundColor", "backgroundOpacity", "clipping"}},
    {"Button", {"images", "title", "font", "fontSize", "titleColor", "capInsets"}},
    {"Text", {"text", "font", "fontSize", "hAlign", "vAlign", "maxLineWidth", "breakAnywhere"}},
    {"TextBMFont", {"text", "fntFile"}},
    {"ImageView", {"image", "capInsets"}},
    {"Sprite", {"image", "flippedX"}},
    {"Slider", {"barImage", "progressImage", "ballImage", "percent"}},
    {"EditBox",
     {"image", "text", "font", "fontSize", "placeholder", "placeholderColor", "maxLength",
      "inputMode", "returnType", "hAlign"}},
    {"ScrollView", {"innerSize", "direction", "clipping", "bounce"}},
    {"LoadingBar", {"image", "percent", "direction"}},
    {"ProgressTimer", {"image", "type", "midpoint", "barChangeRate", "percent"}},
};

// Two other spellings of "Panel". build applies this before anything else looks at the kind, so
// the tables and branches need only the one name, and log lines show "Panel" for all three.
std::string canonicalKind(const std::string& kind) {
    if (kind == "Layer" || kind == "Layout") return "Panel";
    return kind;
}

// Makes the bare widget; its keys are applied afterwards by special and common. `kind` must
// already be canonical, as "Layer" and "Layout" would count as unknown here. An unknown kind ends
// in null, which stops build before the kind is looked up in kKindKeys.
std::shared_ptr<Widget> Builder::create(const std::string& kind, const Json& o,
                                        const std::string& path) {
    if (kind == "Node") {
        auto w = Widget::create();
        // A starting value only: common runs later, so an "anchor" key still replaces it.
        w->setAnchorPoint(Vec2(0, 0));
        return w;
    }
    if (kind == "Panel") return Panel::create();
    if (kind == "Button") return Button::create();
    if (kind == "Text") return Text::create();
    if (kind == "TextBMFont") return TextBMFont::create();
    if (kind == "ImageView") return ImageView::create();
    if (kind == "Sprite") return Sprite::create();
    if (kind == "Slider") return Slider::create();
    // The size passed here is provisional; a "size" key is applied later by common.
    if (kind == "EditBox") return EditBox::create(Size());
    if (kind == "ScrollView") return ScrollView::create();
    if (kind == "LoadingBar") return LoadingBar::create();
    if (kind == "ProgressTimer") {
        // The sprite is a constructor argument of the timer, so "image" is read here rather than
        // in special. When the value is not a text, the reader has already logged it and null is
        // enough.
        std::string image;
        if (!text(o, "image", path, [&](const std::string& s) { image = s; })) return nullptr;
        return ProgressTimer::create(Sprite::create(image));
    }
    fail(path, "unknown kind \"" + kind + "\"");
    return nullptr;
}

// Logs without touching m_ok, so a misspelt key does not stop the load. It checks the node's
// direct members; names inside a nested object such as "images" are not looked at.
void Builder::warnUnknownKeys(const std::string& kind, const Json& o, const std::string& path) {
    const auto& own = kKindKeys.at(kind);
    for (auto it = o.MemberBegin(); it != o.MemberEnd(); ++it) {
        const std::string key = it->name.GetString();
        if (!kCommonKeys.count(key) && !own.count(key)) {
            uiLog("layout \"%s\": unknown key \"%s\" for a %s at %s; ignored", m_source.c_str(),
                  key.c_str(), kind.c_str(), path.c_str());
        }
    }
}

bool Builder::common(Widget& w, const Json& o, const std::string& path) {
    // A reference into the widget, so the lambdas below store the placement values there. Nothing
    // moves yet: LayoutPass::apply works out positions later and then replaces "x" if alignLeft,
    // alignRight or percentX is set, and "y" likewise.
    LayoutParams& lp = w.getLayoutParams();
    text(o, "name", path, [&](const std::string& s) { w.setName(s); });
    integer(o, "tag", path, [&](int v) { w.setTag(v); });
    numbers(o, "anchor", 2, path, [&](const float* v) { w.setAnchorPoint(Vec2(v[0], v[1])); });
    numbers(o, "size", 2, path, [&](const float* v) { w.setContentSize(Size(v[0], v[1])); });
    number(o, "x", path, [&](float v) { w.setPositionX(v); });
    number(o, "y", path, [&](float v) { w.setPositionY(v); });
    // Two forms are allowed: [2, 1] scales x by 2 and y by 1, a plain 2 scales both. An array goes
    // to numbers(), so one of the wrong length is reported as such.
    if (o.HasMember("scale") && o["scale"].IsArray()) {
        numbers(o, "scale", 2, path, [&](const float* v) {
            w.setScaleX(v[0]);
            w.setScaleY(v[1]);
        });
    } else {
        number(o, "scale", path, [&](float v) { w.setScale(v); });
    }
    number(o, "rotation", path, [&](float v) { w.setRotation(v); });
    // Clamped like a colour channel: 300 gives 255 and -5 gives 0, with no failure.
    number(o, "opacity", path, [&](float v) {
        w.setOpacity(static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v));
    });
    // Texts and edit boxes take "color" as their text colour.
    if (!dynamic_cast<Text*>(&w) && !dynamic_cast<EditBox*>(&w))
        color(o, "color", path, [&](const Color3B& c) { w.setColor(c); });
    boolean(o, "visible", path, [&](bool v) { w.setVisible(v); });
    integer(o, "z", path, [&](int v) { w.setLocalZOrder(v); });
    boolean(o, "enabled", path, [&](bool v) { w.setEnabled(v); });
    boolean(o, "touchEnabled", path, [&](bool v) { w.setTouchEnabled(v); });
    number(o, "percentX", path, [&](float v) { lp.percentX = v; });
    number(o, "percentY", path, [&](float v) { lp.percentY = v; });
    number(o, "percentWidth", path, [&](float v) { lp.percentWidth = v; });
    number(o, "percentHeight", path, [&](float v) { lp.percentHeight = v; });
    number(o, "alignLeft", path, [&](float v) { lp.alignLeft = v; });
    number(o, "alignRight", path, [&](float v) { lp.alignRight = v; });
    number(o, "alignTop", path, [&](float v) { lp.alignTop = v; });
    number(o, "alignBottom", path, [&](float v) { lp.alignBottom = v; });
    // The readers' own results are ignored above; a bad value among them is caught here, after the
    // other keys have been applied to a widget that will be dropped.
    return m_ok;
}

// Applies the keys that belong to one kind. The static_casts are unchecked and rely on `kind`
// being the same text create() chose the class by, so a branch must cast to the class create()
// returns for it. "Node" has no keys of its own and falls through to the result.
bool Builder::special(Widget& w, const std::string& kind, const Json& o, const std::string& path) {
    // Shared by Button and ImageView; `auto&` lets one lambda serve both classes. Nine-slice
    // drawing is switched on only when the key is present and holds four numbers.
    auto capInsets = [&](auto& target) {
        numbers(o, "capInsets", 4, path, [&](const float* v) {
            target.setScale9Enabled(true);
            target.setCapInsets(Rect(v[0], v[1], v[2], v[3]));
        });
    };
    if (kind == "Panel") {
        auto& p = static_cast<Panel&>(w);
        text(o, "image", path, [&](const std::string& s) { p.setBackGroundImage(s); });
        // Read before the colour because both go into a single setBackGroundColor call; 255 is
        // used when the key is absent. Without "backgroundColor" that call is not made and the
        // opacity has no effect.
        int opacity = 255;
        integer(o, "backgroundOpacity", path, [&](int v) { opacity = v; });
        color(o, "backgroundColor", path,
              [&](const Color3B& c) { p.setBackGroundColor(c, static_cast<uint8_t>(opacity)); });
        boolean(o, "clipping", path, [&](bool v) { p.setClippingEnabled(v); });
    } else if (kind == "Button") {
        auto& b = static_cast<Button&>(w);
        if (o.HasMember("images")) {
            const Json& im = o["images"];
            // Has to return at once: the reads below call HasMember on `im`, and RapidJSON asserts
            // when that is not an object.
            if (!im.IsObject()) return fail(path, "\"images\" must be an object");
            // Collected first because loadTextures takes the three names together; one left out of
            // the JSON is passed as an empty text.
            std::string normal, pressed, disabled;
            text(im, "normal", path, [&](const std::string& s) { normal = s; });
            text(im, "pressed", path, [&](const std::string& s) { pressed = s; });
            text(im, "disabled", path, [&](const std::string& s) { disabled = s; });
            b.loadTextures(normal, pressed, disabled);
        }
        text(o, "title", path, [&](const std::string& s) { b.setTitleText(s); });
        text(o, "font", path, [&](const std::string& s) { b.setTitleFontName(s); });
        number(o, "fontSize", path, [&](float v) { b.setTitleFontSize(v); });
        color(o, "titleColor", path, [&](const Color3B& c) { b.setTitleColor(c); });
        capInsets(b);
    } else if (kind == "Text") {
        auto& t = static_cast<Text&>(w);
        text(o, "font", path, [&](const std::string& s) { t.setFontName(s); });
        number(o, "fontSize", path, [&](float v) { t.setFontSize(v); });
        number(o, "maxLineWidth", path, [&](float v) { t.setMaxLineWidth(v); });
        // An absent key keeps the widget's own line breaking; false is not the same as absent, as
        // it sets LineBreak::Words.
        boolean(o, "breakAnywhere", path,
                [&](bool v) { t.setLineBreak(v ? LineBreak::Anywhere : LineBreak::Words); });
        // common() skips "color" for Text and EditBox, so each of them must read it in its own
        // branch.
        color(o, "color", path, [&](const Color3B& c) { t.setTextColor(c); });
        alignment(o, "hAlign", path, {{"left", 0}, {"center", 1}, {"right", 2}},
                  [&](int v) { t.setTextHorizontalAlignment(static_cast<TextHAlignment>(v)); });
        alignment(o, "vAlign", path, {{"top", 0}, {"center", 1}, {"bottom", 2}},
                  [&](int v) { t.setTextVerticalAlignment(static_cast<TextVAlignment>(v)); });
        text(o, "text", path, [&](const std::string& s) { t.setString(s); });
    } else if (kind == "TextBMFont") {
        auto& t = static_cast<TextBMFont&>(w);
        text(o, "fntFile", path, [&](const std::string& s) { t.setFntFile(s); });
        text(o, "text", path, [&](const std::string& s) { t.setString(s); });
    } else if (kind == "ImageView") {
        auto& iv = static_cast<ImageView&>(w);
        text(o, "image", path, [&](const std::string& s) { iv.loadTexture(s); });
        capInsets(iv);
    } else if (kind == "Sprite") {
        auto& s = static_cast<Sprite&>(w);
        text(o, "image", path, [&](const std::string& v) { s.setTexture(v); });
        boolean(o, "flippedX", path, [&](bool v) { s.setFlippedX(v); });
    } else if (kind == "Slider") {
        auto& s = static_cast<Slider&>(w);
        text(o, "barImage", path, [&](const std::string& v) { s.loadBarTexture(v); });
        text(o, "progressImage", path, [&](const std::string& v) { s.loadProgressBarTexture(v); });
        text(o, "ballImage", path, [&](const std::string& v) { s.loadSlidBallTextures(v); });
        // Whole numbers only, unlike the percent of a LoadingBar or ProgressTimer: 12.5 fails the
        // load for a Slider.
        integer(o, "percent", path, [&](int v) { s.setPercent(v); });
    } else if (kind == "EditBox") {
        auto& e = static_cast<EditBox&>(w);
        text(o, "image", path, [&](const std::string& v) { e.setBackgroundImage(v); });
        text(o, "font", path, [&](const std::string& v) { e.setFontName(v); });
        number(o, "fontSize", path, [&](float v) { e.setFontSize(v); });
        color(o, "color", path, [&](const Color3B& c) { e.setFontColor(c); });
        text(o, "placeholder", path, [&](const std::string& v) { e.setPlaceHolder(v); });
        color(o, "placeholderColor", path, [&](const Color3B& c) { e.setPlaceholderFontColor(c); });
        integer(o, "maxLength", path, [&](int v) { e.setMaxLength(v); });
        alignment(o, "hAlign", path, {{"left", 0}, {"center", 1}, {"right", 2}},
                  [&](int v) { e.setTextHorizontalAlignment(static_cast<TextHAlignment>(v)); });
        // A word added to this table needs its matching value in EditBox::InputMode, as the cast
        // does not check the number.
        alignment(o, "inputMode", path,
                  {{"any", 0},
                   {"email", 1},
                   {"numeric", 2},
                   {"phone", 3},
                   {"url", 4},
                   {"decimal", 5},
                   {"singleLine", 6}},
                  [&](int v) { e.setInputMode(static_cast<EditBox::InputMode>(v)); });
        alignment(o, "returnType", path,
                  {{"default", 0}, {"done", 1}, {"send", 2}, {"search", 3}, {"go", 4}},
                  [&](int v) { e.setReturnType(static_cast<EditBox::KeyboardReturnType>(v)); });
        text(o, "text", path, [&](const std::string& v) { e.setText(v); });
    } else if (kind == "ScrollView") {
        auto& s = static_cast<ScrollView&>(w);
        numbers(o, "innerSize", 2, path,
                [&](const float* v) { s.setInnerContainerSize(Size(v[0], v[1])); });
        alignment(o, "direction", path,
                  {{"none", 0}, {"vertical", 1}, {"horizontal", 2}, {"both", 3}},
                  [&](int v) { s.setDirection(static_cast<ScrollView::Direction>(v)); });
        boolean(o, "clipping", path, [&](bool v) { s.setClippingEnabled(v); });
        boolean(o, "bounce", path, [&](bool v) { s.setBounceEnabled(v); });
    } else if (kind == "LoadingBar") {
        auto& b = static_cast<LoadingBar&>(w);
        text(o, "image", path, [&](const std::string& v) { b.loadTexture(v); });
        number(o, "percent", path, [&](float v) { b.setPercent(v); });
        // The same key takes other words than on a ScrollView: "vertical" fails here.
        alignment(o, "direction", path, {{"left", 0}, {"right", 1}},
                  [&](int v) { b.setDirection(static_cast<LoadingBar::Direction>(v)); });
    } else if (kind == "ProgressTimer") {
        // "image" is not read in this branch, since create() has already built the timer's sprite
        // from it.
        auto& p = static_cast<ProgressTimer&>(w);
        alignment(o, "type", path, {{"radial", 0}, {"bar", 1}},
                  [&](int v) { p.setType(static_cast<ProgressTimer::Type>(v)); });
        numbers(o, "midpoint", 2, path, [&](const float* v) { p.setMidpoint(Vec2(v[0], v[1])); });
        numbers(o, "barChangeRate", 2, path,
                [&](const float* v) { p.setBarChangeRate(Vec2(v[0], v[1])); });
        number(o, "percent", path, [&](float v) { p.setPercentage(v); });
    }
    return m_ok;
}

// Builds one node and everything below it. The order matters: the kind is settled first, then the
// widget, its keys, and last its children.
std::shared_ptr<Widget> Builder::build(const Json& o, const std::string& parentPath) {
    // These first two checks report the parent's path, because the node has no kind or name yet to
    // make its own.
    if (!o.IsObject()) {
        fail(parentPath, "a node must be a JSON object");
        return nullptr;
    }
    if (!o.HasMember("kind") || !o["kind"].IsString()) {
        fail(parentPath, "a node needs a \"kind\" text");
        return nullptr;
    }
    const std::string kind = canonicalKind(o["kind"].GetString());
    // A "name" that is not a text is passed over here, so the path shows the kind; common() then
    // reports it as a failure.
    std::string name = o.HasMember("name") && o["name"].IsString() ? o["name"].GetString() : "";
    // For a root Panel named "menu" with an unnamed Button inside, the paths are "/menu" and
    // "/menu/Button". Unnamed siblings of the same kind share one path.
    const std::string path = parentPath + "/" + (name.empty() ? kind : name);

    auto w = create(kind, o, path);
    if (!w) return nullptr;
    warnUnknownKeys(kind, o, path);
    // Images and texts first, so that an explicit size afterwards wins over theirs.
    if (!special(*w, kind, o, path) || !common(*w, o, path)) return nullptr;

    // A node without "children", or with an empty array, is a leaf.
    if (o.HasMember("children")) {
        const Json& children = o["children"];
        if (!children.IsArray()) {
            fail(path, "\"children\" must be an array");
            return nullptr;
        }
        for (const auto& c : children.GetArray()) {
            // The child comes back complete, with its own subtree, before it is attached. A null
            // child is passed straight up, and the widgets built so far go with their shared
            // pointers.
            auto child = build(c, path);
            if (!child) return nullptr;
            // "z" was set on the child by common() during its own build, so it is handed on as the
            // order under this parent.
            w->addChild(child, child->getLocalZOrder());
        }
    }
    return w;
}

}  // namespace

std::shared_ptr<Widget> LayoutLoader::load(const std::string& name) {
    // `name` comes without folder or extension: "menu" reads "layouts/menu.json".
    const std::string file = "layouts/" + name + ".json";
    const std::string json = FileUtils::getInstance()->getStringFromFile(file);
    // An empty text is the sign of failure here, so a file that exists but is empty is logged as
    // not found too.
    if (json.empty()) {
        uiLog("layout \"%s\" not found (%s); not loaded", name.c_str(), file.c_str());
        return nullptr;
    }
    return loadFromString(json, name);
}

std::shared_ptr<Widget> LayoutLoader::loadFromString(const std::string& json,
                                                     const std::string& sourceName) {
    rapidjson::Document doc;
    doc.Parse(json.c_str(), json.size());
    if (doc.HasParseError()) {
        uiLog("layout \"%s\" is not valid JSON (%s at byte %zu); not loaded", sourceName.c_str(),
              rapidjson::GetParseError_En(doc.GetParseError()), doc.GetErrorOffset());
        return nullptr;
    }
    // A new Builder for each call starts with m_ok true. `doc` owns the values that build walks
    // through and outlives the Builder, which copies texts out of it.
    return Builder(sourceName).build(doc, "");
}

}  // namespace vd
