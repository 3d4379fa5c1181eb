/*
 * Decodes a batch of pictures once per distinct content and answers later lookups by address and
 * size. The constructor groups equal byte ranges by hash and full comparison, decodes the distinct
 * ones in one call and files a result under each input range. The current set is a thread-local
 * pointer and each set remembers the one it replaced, so nested sets must be destroyed in reverse
 * order, on the thread that built them.
 */
#include "model/decoded_pictures.h"

#include <cstring>
#include <functional>
#include <string_view>
#include <unordered_map>

namespace {

thread_local const DecodedPictures* tlsCurrent = nullptr;

// The size and the first and last few kilobytes: enough to tell pictures apart, the bytes
// themselves are compared before two are taken for one.
std::size_t HashOf(const D3DXPictureBytes& p) {
  constexpr std::size_t kEdge = 4096;
  const auto* bytes = static_cast<const char*>(p.data);
  const std::size_t n = bytes != nullptr ? p.size : 0;
  const std::size_t head = n < kEdge ? n : kEdge;
  // The tail never overlaps the head: 5000 bytes give 4096 and 904, 10000 bytes give 4096 and the
  // last 4096.
  const std::size_t tail = n - head < kEdge ? n - head : kEdge;
  const std::hash<std::string_view> hash;
  return hash(std::string_view(bytes, head)) ^ (hash(std::string_view(bytes + n - tail, tail)) * 31u) ^ n;
}

bool SameBytes(const D3DXPictureBytes& a, const D3DXPictureBytes& b) {
  return a.size == b.size && (a.data == b.data || std::memcmp(a.data, b.data, a.size) == 0);
}

}  // namespace

DecodedPictures::DecodedPictures(const std::vector<D3DXPictureBytes>& pictures) : previous_(tlsCurrent) {
  // Each distinct picture once, in the order of its first appearance.
  std::vector<D3DXPictureBytes> distinct;
  std::vector<std::size_t> slotOf(pictures.size());
  std::unordered_multimap<std::size_t, std::size_t> byHash;
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    const D3DXPictureBytes& p = pictures[i];
    const std::size_t h = HashOf(p);
    // This index means no match yet: pictures A, B, A end up with slots 0, 1, 0.
    std::size_t slot = distinct.size();
    for (auto [it, end] = byHash.equal_range(h); it != end; ++it) {
      if (SameBytes(distinct[it->second], p)) {
        slot = it->second;
        break;
      }
    }
    if (slot == distinct.size()) {
      distinct.push_back(p);
      byHash.emplace(h, slot);
    }
    slotOf[i] = slot;
  }
  std::vector<std::shared_ptr<const D3DXDecodedPicture>> out;
  D3DXDecodePicturesInMemory(distinct.data(), static_cast<UINT>(distinct.size()), &out);
  for (std::size_t i = 0; i < pictures.size(); ++i)
    decoded_.emplace(std::make_pair(pictures[i].data, static_cast<DWORD>(pictures[i].size)), out[slotOf[i]]);
  // Set last, so an exception while decoding leaves the thread's earlier set current.
  tlsCurrent = this;
}

DecodedPictures::~DecodedPictures() { tlsCurrent = previous_; }

const DecodedPictures* DecodedPictures::Current() { return tlsCurrent; }

// Matches the address, not the content, so a copy of the bytes elsewhere is not found. True with a
// null picture differs from false, which leaves `picture` untouched.
bool DecodedPictures::Find(const void* data, DWORD size, const D3DXDecodedPicture** picture) const {
  const auto it = decoded_.find(std::make_pair(data, size));
  if (it == decoded_.end()) return false;
  *picture = it->second.get();
  return true;
}
