/*
 * Moves the fifteen text settings between an archive and their parameters in one fixed order,
 * spelled out once for reading and once for writing. These functions write no tag or count between
 * the values, so a change of order or type in one must be made in the other, or later values are
 * read out of step.
 */
#include "model/static_text_params.h"

namespace {

// ReadInt fills a signed int while COLORREF is unsigned, so the bits pass through a local.
void ReadColour(QM_IOF_Virtual& ar, MediaParamT<COLORREF>& c) {
  int v = static_cast<int>(c.value);
  ar.ReadInt(v);
  c.value = static_cast<COLORREF>(v);
}

// LONG and int are distinct types, so the value goes through a LONG local.
void ReadSigned(QM_IOF_Virtual& ar, MediaParamT<int>& p) {
  LONG v = p.value;
  ar.ReadLong(v);
  p.value = v;
}

}  // namespace

void LoadStaticTextParams(QM_IOF_Virtual& ar, StaticTextParams& p) {
  ar.ReadWString(p.string1.value);
  ar.ReadWString(p.string2.value);
  ar.ReadUInt(p.unsigned1.value);
  ReadSigned(ar, p.int1);
  ReadSigned(ar, p.int2);
  ReadColour(ar, p.colour1);
  ReadSigned(ar, p.int3);
  ReadSigned(ar, p.int4);
  ReadSigned(ar, p.int5);
  ReadColour(ar, p.colour2);
  ar.ReadUInt(p.unsigned2.value);
  ar.ReadUInt(p.unsigned3.value);
  ReadSigned(ar, p.int6);
  ReadColour(ar, p.colour3);
  ar.ReadUInt(p.unsigned4.value);
}

void SaveStaticTextParams(QM_IOF_Virtual& ar, const StaticTextParams& p) {
  ar.WriteWString(p.string1.value);
  ar.WriteWString(p.string2.value);
  ar.WriteUInt(p.unsigned1.value);
  ar.WriteLong(p.int1.value);
  ar.WriteLong(p.int2.value);
  ar.WriteInt(static_cast<int>(p.colour1.value));
  ar.WriteLong(p.int3.value);
  ar.WriteLong(p.int4.value);
  ar.WriteLong(p.int5.value);
  ar.WriteInt(static_cast<int>(p.colour2.value));
  ar.WriteUInt(p.unsigned2.value);
  ar.WriteUInt(p.unsigned3.value);
  ar.WriteLong(p.int6.value);
  ar.WriteInt(static_cast<int>(p.colour3.value));
  ar.WriteUInt(p.unsigned4.value);
}
