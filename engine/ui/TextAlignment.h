/*
 * Lists the horizontal and vertical alignments a text widget can have.
 */
#pragma once

namespace vd {

enum class TextHAlignment { Left, Center, Right };
enum class TextVAlignment { Top, Center, Bottom };

}  // namespace vd
