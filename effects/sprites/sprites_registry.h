// The registration table of the sprite effects: one reader per class in the main registry.
// Called at start-up, before a document is read.
#pragma once

void RegisterSpriteEffectReaders();
