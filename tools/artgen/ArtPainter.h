#pragma once

#include <string>
#include <vector>

#include "tools/artgen/Manifest.h"

/// Draws one manifest picture with Cairo and Pango and returns it as PNG bytes; empty, with
/// a message, for an unknown style. The same entry always gives the same bytes.
std::vector<unsigned char> paintImage(const ArtImage& image, std::string& error);

/// Draws a bitmap font: the text of its ".fnt" description and its page image as PNG.
bool paintFont(const ArtFont& font, std::string& description, std::vector<unsigned char>& page,
               std::string& error);
