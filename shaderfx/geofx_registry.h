// The registration table of the pattern, background copy, waves and light effects: one reader
// per class in the main registry. The underwater effect is read by its picture layer instead.
#pragma once

void RegisterGeometricEffectReaders();

class QM_FX_Constructor;

// Places an effect made by a writer (not read) over the whole picture of w x h pixels: its
// corners span the picture in the documents' order (top left, bottom left, top right, bottom
// right), its name is given. The mask stays unset, so the effect shows
// everywhere.
void PlaceFxOverPicture(QM_FX_Constructor& fx, const char16_t* name, float w, float h);
