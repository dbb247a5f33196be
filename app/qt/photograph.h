#pragma once

#include <QImage>

// The section of the photograph that the window's client area shows, as the program carries it
// compiled in: raw pixels, the same Qt's JPEG reader gives for that section of the stored
// photograph (made at build time by tools/photograph_section.cpp). For densities 1 and 2, with
// that device pixel ratio; a null image for any other. The image reads the program's own
// read-only pages, so only its pixels that are drawn are ever loaded, and nothing is decoded.
QImage shownPhotographSection(int density);
