/*
 * Turns a stored oscillation setting into at most one routine on a particle, and moves the setting
 * to and from an archive. Load and Save must keep one field order, as nothing in the stream marks
 * the fields.
 */
#include "engine/oscillation_routine.h"

#include "crt/msrand.h"

void AttachOscillationRoutine(const OscillationSetting& setting, int index, InnerParticle& p) {
  const float f = setting.frequency.scaled;
  const float a = setting.amplitude.scaled;
  switch (setting.mode.value) {
    case 1: {
      float phase = 0.0f;
      // A zero frequency would divide by zero, so it keeps phase 0 and draws nothing. With f = 2
      // and r = 0.5 the phase is 3.14 / 2, about 1.57.
      if (f > 0.0f) {
        const float r = static_cast<float>(crt::rand()) / 32767.0f;
        phase = (r * 6.2831855f) / f;
      }
      p.AddRoutine(QM_SafePtr<InnerParticleRoutine>(new IPR_Harmonic(index, phase, 1.0f - a, f, a)));
      break;
    }
    case 2:
      p.AddRoutine(QM_SafePtr<InnerParticleRoutine>(new IPR_Perlin(index, 1.0f - a, f, 4.0f * a)));
      break;
    default:
      break;
  }
}

void LoadOscillationSetting(QM_IOF_Virtual& ar, OscillationSetting& setting) {
  unsigned int amplitude = 0;
  ar.ReadUInt(amplitude);
  setting.amplitude.Set(amplitude);
  unsigned int frequency = 0;
  ar.ReadUInt(frequency);
  setting.frequency.Set(frequency);
  int mode = 0;
  ar.ReadInt(mode);
  setting.mode.value = mode;
}

void SaveOscillationSetting(QM_IOF_Virtual& ar, const OscillationSetting& setting) {
  ar.WriteUInt(setting.amplitude.value);
  ar.WriteUInt(setting.frequency.value);
  ar.WriteInt(setting.mode.value);
}
