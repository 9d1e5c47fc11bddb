#pragma once

#include <string>

#include "picture/QivPictureCompanions.h"

// Reads from a JPEG file's header what travels beside its pixels: its ICC
// profile (the APP2 chunks, joined by libjpeg) and its chroma sampling.
// Returns false when the header cannot be read; companions then keeps what
// it had.
bool QivReadJpegCompanions(const std::string& fileName, QivPictureCompanions& companions);
