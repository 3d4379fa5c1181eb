// Pictures decoded ahead of their textures, all at once on worker threads, while a document
// loads. While a set is current on a thread, the texture loaders (resource_cache.h) make the
// texture of bytes it holds from the decoded picture instead of decoding the bytes again.
// Identical bytes are decoded once. The bytes must stay where they are while the set lives.
#pragma once

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "d3dx9/d3dx9tex.h"
#include "win32/windef.h"

class DecodedPictures {
 public:
  // Decodes the pictures (in the order given: the first are ready first) and makes the set the
  // thread's current one until it is destroyed.
  explicit DecodedPictures(const std::vector<D3DXPictureBytes>& pictures);
  DecodedPictures(const DecodedPictures&) = delete;
  DecodedPictures& operator=(const DecodedPictures&) = delete;
  ~DecodedPictures();

  // The thread's current set, or null.
  static const DecodedPictures* Current();
  // Whether the set holds the bytes at data (size bytes); `picture` is then their decoded
  // picture, null when they are not a picture.
  bool Find(const void* data, DWORD size, const D3DXDecodedPicture** picture) const;

 private:
  std::map<std::pair<const void*, DWORD>, std::shared_ptr<const D3DXDecodedPicture>> decoded_;
  const DecodedPictures* previous_;
};
