#include "model/guid_text.h"

vki_string GuidToString(const GUID& guid) {
  WCHAR buffer[64] = {};
  const int written = StringFromGUID2(guid, buffer, 64);
  if (written <= 1) return vki_string();
  return vki_string(buffer, static_cast<std::size_t>(written - 1));
}

GUID GuidFromString(const vki_string& text) {
  // Exactly the braced form: anything longer or shorter, or with an embedded terminator, is
  // not a GUID.
  if (text.size() != 38 || text.find(u'\0') != vki_string::npos) return GUID_NULL;
  GUID guid = GUID_NULL;
  if (CLSIDFromString(text.c_str(), &guid) < 0) return GUID_NULL;
  return guid;
}
