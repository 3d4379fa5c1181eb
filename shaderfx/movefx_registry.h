// Readers of the move, waterfall, fire, expand, radial wave, rotation and bend effect records.
#pragma once

void RegisterMoveFireCentralReaders();
