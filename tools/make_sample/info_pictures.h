// The Information tab's pictures: its panel with the three page buttons'
// plain forms, the buttons' highlighted forms, a titled picture for each
// entry, and the maps, each drawn with the regions the hover finds on it and
// a lit form of each region.
#pragma once

#include "sample_picture.h"

namespace sample {

// True when `image` is one of the tab's pictures; then *w and *h are the
// size it is drawn at.
bool InfoPictureSize(int image, int* w, int* h);
// The picture of one of the tab's images at that size.
Picture InfoPicture(int image, int w, int h);

}  // namespace sample
