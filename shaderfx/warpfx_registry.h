// Readers of the perspective, stretch and corvane warp records and of the cloud and
// day-to-night records.
#pragma once

void RegisterWarpCloudNightReaders();
