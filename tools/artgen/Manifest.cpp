/*
 * Reads the JSON art manifest into flat lists of images, sounds and fonts. The whole file is
 * parsed in memory first, then load walks the three arrays in turn; a missing array, or a key that
 * holds something else, is passed over. An image entry is read into a shared base that is copied
 * for each number of its range, so one entry can give several pictures. Results are appended as
 * they are read, so a load that fails midway leaves the earlier ones in the lists, and a second
 * load on the same object adds to them.
 */
#include "tools/artgen/Manifest.h"

#include <rapidjson/document.h>

#include <fstream>
#include <sstream>

namespace {

std::string replaceAll(std::string text, const std::string& what, const std::string& with) {
    // The search resumes behind the inserted text, so a replacement is never expanded again. With
    // "12" for "{n}", "a{n}b{n}" matches at 1, goes on from 3, matches at 4 and ends as "a12b12".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

// An absent key and a value of another type both come back as an empty string, so callers cannot
// tell them apart. The value must be an object, since HasMember requires one.
std::string stringOf(const rapidjson::Value& v, const char* key) {
    return v.HasMember(key) && v[key].IsString() ? v[key].GetString() : std::string();
}

}  // namespace

bool Manifest::load(const std::string& file, std::string& error) {
    std::ifstream in(file);
    if (!in) {
        error = "cannot read " + file;
        return false;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();
    rapidjson::Document doc;
    doc.Parse(text.c_str(), text.size());
    if (doc.HasParseError() || !doc.IsObject()) {
        // The offset is 0 when the text parsed well but its root is not an object.
        error = file + " is not a JSON object (offset " + std::to_string(doc.GetErrorOffset()) + ")";
        return false;
    }
    if (doc.HasMember("images") && doc["images"].IsArray()) {
        for (const auto& e : doc["images"].GetArray()) {
            if (!e.IsObject() || !e.HasMember("path") || !e.HasMember("size") || !e["size"].IsArray() ||
                e["size"].Size() != 2) {
                error = "an image entry needs \"path\" and \"size\": [w, h]";
                return false;
            }
            ArtImage base;
            base.width = e["size"][0].GetInt();
            base.height = e["size"][1].GetInt();
            base.style = stringOf(e, "style");
            base.color = stringOf(e, "color");
            base.font = stringOf(e, "font");
            base.gray = e.HasMember("gray") && e["gray"].IsBool() && e["gray"].GetBool();
            if (e.HasMember("band") && e["band"].IsInt()) base.band = e["band"].GetInt();
            const std::string path = stringOf(e, "path");
            const std::string caption = stringOf(e, "text");
            const std::string pressed = stringOf(e, "pressed");
            const std::string selected = stringOf(e, "selected");
            // Without "for" the range stays 0 to 0, so the loop below runs once and a plain entry
            // gives one image with number 0. [3, 5] gives three, and a reversed range gives none.
            int from = 0, to = 0;
            if (e.HasMember("for") && e["for"].IsArray() && e["for"].Size() == 2) {
                from = e["for"][0].GetInt();
                to = e["for"][1].GetInt();
            }
            for (int n = from; n <= to; ++n) {
                ArtImage img = base;
                img.number = n;
                const std::string num = std::to_string(n);
                img.path = replaceAll(path, "{n}", num);
                img.text = replaceAll(caption, "{n}", num);
                // Lists are indexed from the start of the range: for [3, 5] the text of 5 is
                // element 2. A list that is too short, or an element that is not a string, leaves
                // the value from the entry itself. Texts taken from here keep any "{n}" as
                // written.
                if (e.HasMember("texts") && e["texts"].IsArray() &&
                    static_cast<size_t>(n - from) < e["texts"].Size() && e["texts"][n - from].IsString())
                    img.text = e["texts"][n - from].GetString();
                if (e.HasMember("colors") && e["colors"].IsArray() &&
                    static_cast<size_t>(n - from) < e["colors"].Size() && e["colors"][n - from].IsString())
                    img.color = e["colors"][n - from].GetString();
                images.push_back(img);
                // Twins are copied only after caption and colour are settled, so they differ from
                // the plain picture in path and flag alone. Both copy img, not each other, so no
                // picture is pressed and selected at once.
                if (!pressed.empty()) {
                    ArtImage twin = img;
                    twin.path = replaceAll(pressed, "{n}", num);
                    twin.pressed = true;
                    images.push_back(twin);
                }
                if (!selected.empty()) {
                    ArtImage twin = img;
                    twin.path = replaceAll(selected, "{n}", num);
                    twin.selected = true;
                    images.push_back(twin);
                }
            }
        }
    }
    if (doc.HasMember("sounds") && doc["sounds"].IsArray()) {
        for (const auto& e : doc["sounds"].GetArray()) {
            if (!e.IsObject() || !e.HasMember("path")) {
                error = "a sound entry needs \"path\"";
                return false;
            }
            ArtSound s;
            s.path = stringOf(e, "path");
            s.kind = stringOf(e, "kind");
            s.notes = stringOf(e, "notes");
            // Integers and fractions are both accepted. A missing number keeps the default of the
            // struct; for seconds and pitch that is 0, which makeSound replaces with a value
            // fitting the kind.
            if (e.HasMember("tempo") && e["tempo"].IsNumber()) s.tempo = e["tempo"].GetDouble();
            if (e.HasMember("seconds") && e["seconds"].IsNumber()) s.seconds = e["seconds"].GetDouble();
            if (e.HasMember("pitch") && e["pitch"].IsNumber()) s.pitch = e["pitch"].GetDouble();
            sounds.push_back(s);
        }
    }
    if (doc.HasMember("fonts") && doc["fonts"].IsArray()) {
        for (const auto& e : doc["fonts"].GetArray()) {
            if (!e.IsObject() || !e.HasMember("path") || !e.HasMember("chars")) {
                error = "a font entry needs \"path\" and \"chars\"";
                return false;
            }
            ArtFont f;
            f.path = stringOf(e, "path");
            f.chars = stringOf(e, "chars");
            f.color = stringOf(e, "color");
            if (e.HasMember("size") && e["size"].IsInt()) f.size = e["size"].GetInt();
            fonts.push_back(f);
        }
    }
    return true;
}
