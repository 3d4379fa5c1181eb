// The layout settings of the text objects as the authoring side keeps them: stored in the
// document and read back as one block, not used by the player.
#pragma once

#include "crt/wstr.h"
#include "model/archive.h"
#include "model/media_param_t.h"
#include "win32/windef.h"

struct StaticTextParams {
  MediaParamT<vki_string> string1;
  MediaParamT<vki_string> string2;
  MediaParamT<unsigned int> unsigned1;
  MediaParamT<int> int1;
  MediaParamT<int> int2;
  MediaParamT<COLORREF> colour1;
  MediaParamT<int> int3;
  MediaParamT<int> int4;
  MediaParamT<int> int5;
  MediaParamT<COLORREF> colour2;
  MediaParamT<unsigned int> unsigned2;
  MediaParamT<unsigned int> unsigned3;
  MediaParamT<int> int6;
  MediaParamT<COLORREF> colour3;
  MediaParamT<unsigned int> unsigned4;
};

// The fifteen values in member order: two wide strings, then thirteen 4-byte values. Stored
// without notification.
void LoadStaticTextParams(QM_IOF_Virtual& ar, StaticTextParams& p);
void SaveStaticTextParams(QM_IOF_Virtual& ar, const StaticTextParams& p);
