// An oscillation setting turned into a particle routine, and its saved form.
#pragma once

#include "engine/inner_particle.h"
#include "model/archive.h"
#include "model/value_types.h"

// Appends the routine of the setting's mode to the particle, acting on multipliers[index]:
// mode 1 a harmonic swing between 1 - 2a and 1 starting at a random phase (one draw, only when
// the frequency is positive), mode 2 a noise of amplitude 2a around 1 - a (one draw, the seed);
// any other mode nothing.
void AttachOscillationRoutine(const OscillationSetting& setting, int index, InnerParticle& p);

// Reads the amplitude and the frequency values (each stored and notified when it changed), then
// the mode (stored without notification).
void LoadOscillationSetting(QM_IOF_Virtual& ar, OscillationSetting& setting);
// Writes the same three fields in the same order.
void SaveOscillationSetting(QM_IOF_Virtual& ar, const OscillationSetting& setting);
