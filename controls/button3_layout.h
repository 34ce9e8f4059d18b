// Where ovButton3 puts its picture and caption, and its access key: pure
// arithmetic over sizes in device-independent pixels.
#pragma once

#include <string>

#include "controls/shape_grad3.h"

namespace controls {

struct ButtonLayout {
  PixelRect picture;
  PixelRect caption;
  bool caption_visible = false;
};

// Arrangement of picture and caption for LabelPos 0 (picture above the
// caption, both centred), 1 (picture at the left edge), 2 (picture just
// left of the caption) and 3 (picture just right of the caption). An empty
// caption is hidden and the picture centred. Unknown positions count as 0.
ButtonLayout LayoutButton(int control_width, int control_height, int picture_width,
                          int picture_height, int caption_width, int caption_height, int label_pos,
                          bool has_caption);

// The access key of a caption: the character after the first single "&",
// upper-cased; 0 when there is none ("&&" is a literal ampersand).
char AccessKeyOf(const std::string& caption);

// The caption as shown: "&" markers removed, "&&" shown as "&".
std::string CaptionText(const std::string& caption);

}  // namespace controls
