// The registration table of the effect picture layers: one reader per layer class in the
// picture-layer registry, beside the plain layer the shell registers. Called at start-up,
// before a document is read.
#pragma once

void RegisterEffectLayerReaders();
