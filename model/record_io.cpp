/*
 * Moves rectangles, colours and integer lists between an archive and memory, one field after
 * another. The archive has no field names here, so each reader must take its values in the order
 * its writer puts them. Loading stores straight into the parameters, except for the one reader
 * that goes through Set.
 */
#include "model/record_io.h"

void ReadMediaRectangle(QM_IOF_Virtual& ar, MediaRectangle& rect) {
  // The parameters are assigned only after all six reads, so a read that throws leaves the
  // rectangle as it was.
  LONG v[6] = {rect.xMin.value, rect.xMax.value, rect.yMin.value, rect.yMax.value, rect.offsetX.value, rect.offsetY.value};
  for (LONG& x : v) ar.ReadLong(x);
  rect.xMin.value = v[0];
  rect.xMax.value = v[1];
  rect.yMin.value = v[2];
  rect.yMax.value = v[3];
  rect.offsetX.value = v[4];
  rect.offsetY.value = v[5];
}

void WriteMediaRectangle(QM_IOF_Virtual& ar, const MediaRectangle& rect) {
  for (int v : {rect.xMin.value, rect.xMax.value, rect.yMin.value, rect.yMax.value, rect.offsetX.value, rect.offsetY.value})
    ar.WriteLong(v);
}

void ReadNotifiedUInt(QM_IOF_Virtual& ar, MediaParamT<unsigned int>& param) {
  unsigned int v = 0;
  ar.ReadUInt(v);
  // Set compares first: a stored value equal to the current one notifies nobody.
  param.Set(v);
}

void LoadSmartColorHSB(QM_IOF_Virtual& ar, SmartColorHSB& color) {
  ar.ReadUInt(color.hue.value);
  ar.ReadUInt(color.saturation.value);
  ar.ReadUInt(color.brightness.value);
  ar.ReadFloat(color.red);
  ar.ReadFloat(color.green);
  ar.ReadFloat(color.blue);
  ar.ReadFloat(color.alpha);
}

void SaveSmartColorHSB(QM_IOF_Virtual& ar, const SmartColorHSB& color) {
  ar.WriteUInt(color.hue.value);
  ar.WriteUInt(color.saturation.value);
  ar.WriteUInt(color.brightness.value);
  ar.WriteFloat(color.red);
  ar.WriteFloat(color.green);
  ar.WriteFloat(color.blue);
  ar.WriteFloat(color.alpha);
}

void ReadIntParamVector(QM_IOF_Virtual& ar, std::vector<MediaParamT<int>>& params) {
  int count = 0;
  ar.ReadInt(count);
  // The count is checked at 4 bytes per value before anything is reserved, so a damaged count
  // cannot cause a huge allocation.
  const std::size_t n = ar.CheckCount(count, 4);
  // Growing the vector copies the parameters already in it, and copies lose their undo history and
  // attached controls. One reserve limits that to a single move.
  params.reserve(params.size() + n);
  for (std::size_t i = 0; i < n; ++i) {
    LONG v = 0;
    ar.ReadLong(v);
    params.emplace_back(v);
  }
}

void WriteIntParamVector(QM_IOF_Virtual& ar, const std::vector<MediaParamT<int>>& params) {
  ar.WriteInt(static_cast<int>(params.size()));
  for (const MediaParamT<int>& p : params) ar.WriteLong(p.value);
}
