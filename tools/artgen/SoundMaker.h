#pragma once

#include <string>
#include <vector>

#include "tools/artgen/Manifest.h"

/// Synthesises one manifest sound as a mono 16-bit WAV file at 22050 Hz (the game's ".mp3"
/// names hold WAV data, which the desktop sound output reads by content). Empty, with a
/// message, for an unknown kind or a bad note.
std::vector<unsigned char> makeSound(const ArtSound& sound, std::string& error);
