#pragma once

#include <QIcon>

// The program's icon, the butterfly, for its window: the images of vorelan.ico (32 and 16
// pixels), and on a dense screen also those of vorelan@2x.ico (64 and 32), as QIcon would read
// the two files. The program carries the images as raw pixels in its uncompressed resources
// (made at build time by tools/icon_frames.cpp), so no image reader is loaded for them.
QIcon programIcon();
