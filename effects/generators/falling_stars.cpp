/*
 * Keeps two particle lists, the stars in `points` and their sparkles in `particles`, and turns
 * both into quads on four layers. Update runs the simulation: base step first, then trails, then
 * new stars, and last the quads, so that the layers match the lists when Render composes them.
 * InitRenderObject has to give the live object its four layers first, because WriteQuads returns
 * at once when there are fewer. Save and Load walk the same field order, which is the stored
 * format.
 */
#include "effects/generators/falling_stars.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "crt/checked.h"
#include "crt/msrand.h"
#include "effects/generators/glow_compose.h"
#include "engine/generator_render_obj.h"
#include "model/record_io.h"

namespace {

// Whole stars due in one frame at most (a frame makes at most 32767 anyway).
constexpr std::int64_t kMaxStarsDue = 1 << 20;

// Both ends can occur: a draw of 0 gives 0 and a draw of 32767 gives exactly 1.
float Unit() { return static_cast<float>(crt::rand()) / 32767.0f; }

void ReadNotified(QM_IOF_Virtual& ar, UINTSclaleTo<float>& p) {
  unsigned int v = 0;
  ar.ReadUInt(v);
  p.Set(v);
}

// A time read with notification when it differs, then notified once more.
void ReadTime(QM_IOF_Virtual& ar, TimeParam& p) {
  ReadNotified(ar, p);
  p.Notify(nullptr);
}

}  // namespace

QM_FallingStars::QM_FallingStars() {
  // A stored star rate of 50 becomes 50 x 0.02 = 1 star a second.
  starRate.SetScale(0.02f, 0.0f);
  life.SetScale(0.01f, 0.0f);
  rate.SetScale(2.0f, 0.0f);
  size.SetScale(0.01f, 0.0f);
}

QM_FallingStars::~QM_FallingStars() = default;

QM_ParticleGenerator* QM_FallingStars::Clone() { return new QM_FallingStars(*this); }

bool QM_FallingStars::Save(QM_IOF_Virtual& ar) {
  WriteClassHeader(ar, kFallingStarsClass, kFallingStarsVersion);
  ar.WriteUInt(fallSpeed.value);
  ar.WriteUInt(starRate.value);
  ar.WriteUInt(fallDirection.value);
  ar.WriteUInt(starSize.value);
  ar.WriteUInt(glowFactor.value);
  ar.WriteUInt(holdTime.value);
  ar.WriteUInt(fadeInTime.value);
  ar.WriteUInt(fadeOutTime.value);
  // The region goes out here without a class header, so the call below skips the rectangle
  // generator's own Save and continues with the texture part. Load mirrors this by handing its own
  // version on to the rectangle generator instead of reading a new header.
  WriteMediaQuad(ar, region);
  return QM_TexParticleGenerator::Save(ar);
}

bool QM_FallingStars::Load(QM_IOF_Virtual& ar, int version) {
  ReadNotified(ar, fallSpeed);
  // The rate, the direction and the size are stored without notification; the clone brings
  // their views up to date.
  ar.ReadUInt(starRate.value);
  ar.ReadUInt(fallDirection.value);
  ar.ReadUInt(starSize.value);
  ReadNotified(ar, glowFactor);
  ReadTime(ar, holdTime);
  ReadTime(ar, fadeInTime);
  ReadTime(ar, fadeOutTime);
  return QM_ParticleRctRgnGenerator::Load(ar, version);
}

void QM_FallingStars::InitRenderObject(QM_ParticlesObj* object) {
  QM_TexParticleGenerator::InitRenderObject(object);
  CreateMaskTarget();
  QM_TexParticleGenerator::InitRenderObject(object);
  points.clear();
  if (object) object->SetLayerCount(kFallingStarsLayers);
}

// The clock is read after the base step. Trails come before new stars, so a star made in this
// update sheds its first sparkles in the next one, yet already gets its quad now.
void QM_FallingStars::Update(float now, QM_ParticlesObj* object) {
  QM_ParticleGenerator::Update(now, object);
  const float t = speed.localTime;
  EmitParticles(t);
  MakeStars(t);
  WriteQuads(object);
}

void QM_FallingStars::MakeStars(float t) {
  // Whole stars due, converted with a range check so that an absurd rate cannot overflow; the
  // draw below caps a frame's stars at 32767 anyway.
  const std::int64_t due = crt::CheckedFloatToInt<std::int32_t>(starRate.scaled * (t - starRate.lastEmission));
  // Doubling makes the average draw equal the stars due: at 2 stars a second after 1.5 seconds, 3
  // are due, m is 6 and the draw gives 0 to 6. As m is even, m + 1 is odd and the remainder below
  // cannot divide by zero, even when the clock has gone back and m is negative.
  const auto m = static_cast<int>(std::clamp<std::int64_t>(due, -kMaxStarsDue, kMaxStarsDue) * 2);
  // While no whole star is due the old time stays, so fractions build up over short frames instead
  // of being lost.
  if (m != 0) starRate.lastEmission = t;
  const int count = crt::rand() % (m + 1);
  if (count < 1) return;
  const D3DXVECTOR3& c1 = region.corner0.value;
  const D3DXVECTOR3& c4 = region.corner3.value;
  const float fadeIn = fadeInTime.scaled;
  // This is the moment the fade-out begins, not a duration. With 1 second of fade-in, 2 of hold
  // and 1 of fade-out, opacity rises until 1, stays full until 3 and is gone at 4, which is also
  // the lifetime.
  const float hold = fadeInTime.scaled + holdTime.scaled;
  const float lifetime = hold + fadeOutTime.scaled;
  const D3DXVECTOR4& d = fallDirection.direction;
  const float v = fallSpeed.scaled;
  // Stars refused by the cap are dropped, not owed, since the emission time has already moved on.
  for (int i = 0; i < count && points.size() < kMaxFallingStars; ++i) {
    // The random draws of a star run y, x, angle, then spin sign. Separate statements fix that
    // order; as arguments of one call their order would be unspecified.
    const float y = c1.y + Unit() * (c4.y - c1.y);
    const float x = c1.x + Unit() * (c4.x - c1.x);
    PParticle star(x, y, 0.0f);
    star.channels[kChOpacity] = 0.0f;
    star.channels[kChAngle] = Unit() * 6.2831855f;
    star.AddProcess(new PAgeConst(lifetime));
    // The y part is negated because screen y grows downward while the direction's y points up.
    star.AddProcess(new PKinetic(PVec3(v * d.x, -v * d.y, v * d.z), PVec3()));
    star.AddProcess(new PFade(kChOpacity, 0.0f, fadeIn, 1.0f));
    const float sign = (crt::rand() & 1) != 0 ? -1.0f : 1.0f;
    // The spin follows the speed: a stored fall speed of 100 gives v = 800 and a spin of 1.6
    // either way.
    star.AddProcess(new PSpin(v * 0.002f * sign));
    star.AddProcess(new PFade(kChOpacity, hold, lifetime, -1.0f));
    points.push_back(std::move(star));
  }
}

void QM_FallingStars::WriteQuads(QM_ParticlesObj* object) {
  if (!object || object->layers.size() < kFallingStarsLayers) return;
  const auto stars = static_cast<unsigned int>(points.size());
  const auto sparkles = static_cast<unsigned int>(particles.size());
  object->ResizeLayer(kStarLayer, stars);
  object->ResizeLayer(kStarGlowLayer, stars);
  object->ResizeLayer(kSparkleLayer, sparkles);
  object->ResizeLayer(kSparkleGlowLayer, sparkles);
  const float f = timing.CurrentValue();
  const auto side = static_cast<float>(starSize.value);
  const float glow = glowFactor.scaled;
  // A pair of layers that does not lock keeps its previous quads this frame.
  if (object->LockLayer(kStarLayer) && object->LockLayer(kStarGlowLayer)) {
    unsigned int i = 0;
    for (const PParticle& star : points) {
      object->SetRotatedParticleQuad(i, &star, side, side, f, colour);
      object->SetParticleQuad(kStarGlowLayer, i, &star, side * glow, f, secondColour);
      ++i;
    }
  }
  object->UnlockLayer(kStarLayer);
  object->UnlockLayer(kStarGlowLayer);
  if (object->LockLayer(kSparkleLayer) && object->LockLayer(kSparkleGlowLayer)) {
    // Sparkles scale with the stars: a star side of 20 and a size setting of 50 (0.5) give
    // sparkles of 10 pixels, and a glow factor of 2 gives them glows of 20.
    const float s = side * size.scaled;
    unsigned int j = 0;
    for (const PParticle& sparkle : particles) {
      object->SetParticleQuad(kSparkleLayer, j, &sparkle, s, f, colour);
      object->SetParticleQuad(kSparkleGlowLayer, j, &sparkle, s * glow, f, secondColour);
      ++j;
    }
  }
  object->UnlockLayer(kSparkleLayer);
  object->UnlockLayer(kSparkleGlowLayer);
}

void QM_FallingStars::Render(QM_2D_Light* layer, QM_ParticlesObj* object) {
  // The glows of the sparkles go into their mask before those of the stars.
  DrawGlowCompose(*this, layer, object, {{kStarLayer, 0}, {kSparkleLayer, 1}},
                  {{kSparkleGlowLayer, 3}, {kStarGlowLayer, 2}});
}
