#pragma once

#include <string>

typedef struct _cairo cairo_t;

/// Paints the motif of a picture question's scene over its landscape: the moon over the
/// hills, snow, willows, plum blossom, wild geese, a boat, chrysanthemums, wine, rain, a
/// river, peaks, blossoming branches. The theme is the picture's name ("moon", "geese"); a
/// theme it does not know paints nothing and returns false. No writing: the picture must be
/// read as a picture.
bool paintScene(cairo_t* cr, double w, double h, const std::string& theme);
