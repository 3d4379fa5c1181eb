// The registration table of the particle generators: one reader per class in the main
// registry. Called at start-up, before a document is read.
#pragma once

void RegisterGeneratorEffectReaders();
