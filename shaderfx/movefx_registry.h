// Readers of the move, waterfall, fire, expand and radial wave effect records.
#pragma once

void RegisterMoveFireCentralReaders();
