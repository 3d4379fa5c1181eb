// Holders of COM interface pointers: a member holding one interface pointer or null.
#pragma once

#include <vector>

// Releases the pointer when it is not null and clears it.
template <class I>
inline void ReleaseComPtr(I*& p) {
  if (p != nullptr) {
    I* old = p;
    p = nullptr;
    old->Release();
  }
}

// Takes another holder's pointer: nothing for self-assignment; else the new pointer gains a
// reference and the old one loses one.
template <class I>
inline void AssignComPtr(I*& dst, I* const& src) {
  if (&dst == &src) return;
  I* incoming = src;
  if (incoming != nullptr) incoming->AddRef();
  I* old = dst;
  dst = incoming;
  if (old != nullptr) old->Release();
}

// Releases every pointer of the vector (clearing each), then frees its storage.
template <class I>
inline void ReleaseComPtrVector(std::vector<I*>& v) {
  for (I*& p : v) ReleaseComPtr(p);
  std::vector<I*>().swap(v);
}
