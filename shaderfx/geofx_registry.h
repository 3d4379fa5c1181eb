// The registration table of the pattern, background copy, waves and light effects: one reader
// per class in the main registry. The underwater effect is read by its picture layer instead.
#pragma once

void RegisterGeometricEffectReaders();
