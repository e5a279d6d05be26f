// The pictures of two pages of the front end. The Information tab: its
// panel with the three page buttons' plain forms, the buttons' highlighted
// forms, a titled picture for each entry, and the maps, each drawn with the
// regions the hover finds on it and a lit form of each region. The network
// page: its panel and sub-panels with the plain forms of their buttons and
// the boxes of their fields, and the buttons' highlighted forms.
#pragma once

#include "sample_picture.h"

namespace sample {

// True when `image` is one of these pictures; then *w and *h are the
// size it is drawn at.
bool PagePictureSize(int image, int* w, int* h);
// The picture of one of them at that size.
Picture PagePicture(int image, int w, int h);

}  // namespace sample
