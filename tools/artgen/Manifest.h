#pragma once

#include <string>
#include <vector>

/// One picture to draw, after "{n}" ranges were expanded.
struct ArtImage {
    std::string path;
    int width = 0;
    int height = 0;
    std::string style;
    std::string color;   // "#rrggbb" or "#rrggbbaa"; empty for the style's own
    std::string text;    // caption, if any
    std::string font;    // "sans" (default) or "serif"
    bool pressed = false;
    bool selected = false;  // the chosen tab of a row of tabs
    bool gray = false;
    int number = 0;      // the n of a range, 0 outside one
    int band = 0;        // frames: height of a dark caption band along the bottom, 0 for none
};

/// One sound to synthesise.
struct ArtSound {
    std::string path;
    std::string kind;    // "click", "chime" or "melody"
    std::string notes;   // melody: note names with lengths, "E4:1 G4:0.5 ..."
    double tempo = 90;   // beats per minute
    double seconds = 0;  // click and chime length
    double pitch = 0;    // click and chime base frequency
};

/// A bitmap font: a ".fnt" description and its page image beside it.
struct ArtFont {
    std::string path;    // "Fonts/GamePlayTime.fnt"; the page is the same name with ".png"
    std::string chars;   // the characters it holds
    int size = 48;       // pixel height of the glyphs
    std::string color;
};

/// The art manifest: images and sounds by the path the game names them with. An image entry
/// with "for": [a, b] stands for one image per n from a to b, "{n}" in its path and text
/// replaced; "texts" and "colors" give a caption and a colour per n. "pressed" names the darker twin of a
/// button, "selected" the marked twin of a tab. Parse errors give false and a message.
struct Manifest {
    std::vector<ArtImage> images;
    std::vector<ArtSound> sounds;
    std::vector<ArtFont> fonts;

    bool load(const std::string& file, std::string& error);
};
