#pragma once

#include "picture/QivPictureCompanions.h"

// Reads from the header of the JPEG file open on fd what travels beside its
// pixels: its ICC profile (the APP2 chunks, joined by libjpeg), its chroma
// sampling, its JFIF density and its comments. The file is read from its start, whatever the
// descriptor's position, which is left as it was. Returns false when the header cannot be read;
// companions then keeps what it had.
bool QivReadJpegCompanions(int fd, QivPictureCompanions& companions);
