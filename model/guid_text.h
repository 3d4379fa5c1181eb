// The saved form of GUIDs: the registry text form with braces, 38 characters, upper-case hex
// ("{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"), carried as a wide string.
#pragma once

#include "crt/wstr.h"
#include "win32/objbase.h"

// The text form of a GUID.
vki_string GuidToString(const GUID& guid);
// Parses the braced text form (either case of hex digits). Anything else, the empty string
// included, gives the null GUID.
GUID GuidFromString(const vki_string& text);

// Writes the GUID's text form with the archive's wide-string write.
template <class Archive>
void SaveGuid(Archive& archive, const GUID& guid) {
  archive.WriteWString(GuidToString(guid));
}

// Reads a wide string with the archive's wide-string read and parses it into the GUID; a text
// that does not parse leaves the null GUID.
template <class Archive>
void LoadGuid(Archive& archive, GUID* guid) {
  vki_string text;
  archive.ReadWString(text);
  *guid = GuidFromString(text);
}
