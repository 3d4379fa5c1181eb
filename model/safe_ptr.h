// A counted shared pointer whose holder is {object, count}. The object is deleted (through its
// virtual destructor) when the last pointer sharing the holder is released.
#pragma once

#include <cstddef>
#include <new>
#include <utility>
#include <vector>

// Where the holders of pointers to T are allocated. A class family may specialise it (before
// its first pointer is made) to keep its holders beside its objects; by default they come from
// operator new.
template <class T>
struct QM_SafePtrHolderStorage {
  static void* Allocate(std::size_t bytes) { return ::operator new(bytes); }
  static void Free(void* block, std::size_t bytes) noexcept { ::operator delete(block, bytes); }
};

template <class T>
class QM_SafePtr {
 public:
  // A fresh holder {null, 1}.
  QM_SafePtr() : holder_(new Holder{nullptr, 1}) {}
  // A fresh holder {object, 1}; the pointer owns the object from now on.
  explicit QM_SafePtr(T* object) : holder_(new Holder{object, 1}) {}
  // Shares the holder and raises its count (a null holder stays null).
  QM_SafePtr(const QM_SafePtr& other) : holder_(other.holder_) {
    if (holder_ != nullptr) ++holder_->count;
  }
  QM_SafePtr(QM_SafePtr&& other) noexcept : holder_(std::exchange(other.holder_, nullptr)) {}
  QM_SafePtr& operator=(const QM_SafePtr& other) {
    if (holder_ != other.holder_) {
      if (other.holder_ != nullptr) ++other.holder_->count;
      Holder* old = std::exchange(holder_, other.holder_);
      ReleaseHolder(old);
    }
    return *this;
  }
  QM_SafePtr& operator=(QM_SafePtr&& other) noexcept {
    if (this != &other) {
      Holder* old = std::exchange(holder_, std::exchange(other.holder_, nullptr));
      ReleaseHolder(old);
    }
    return *this;
  }
  ~QM_SafePtr() { Release(); }

  // Lowers the count; below 1 the object and the holder are deleted. The pointer becomes null.
  void Release() { ReleaseHolder(std::exchange(holder_, nullptr)); }

  T* Get() const { return holder_ != nullptr ? holder_->object : nullptr; }
  T* operator->() const { return Get(); }
  T& operator*() const { return *Get(); }
  explicit operator bool() const { return Get() != nullptr; }

  // The holder's count, 0 for a null holder.
  int UseCount() const { return holder_ != nullptr ? holder_->count : 0; }
  bool HasHolder() const { return holder_ != nullptr; }
  bool SharesWith(const QM_SafePtr& other) const { return holder_ == other.holder_; }

 private:
  struct Holder {
    T* object;
    int count;
    static void* operator new(std::size_t bytes) { return QM_SafePtrHolderStorage<T>::Allocate(bytes); }
    static void operator delete(void* block, std::size_t bytes) noexcept {
      QM_SafePtrHolderStorage<T>::Free(block, bytes);
    }
  };

  static void ReleaseHolder(Holder* h) {
    if (h == nullptr) return;
    if (--h->count < 1) {
      T* object = h->object;
      delete h;
      delete object;
    }
  }

  Holder* holder_;
};

// A list of shared pointers; copying it copies entry by entry, each copy raising a count (a
// copy interrupted by an exception frees what it made and passes the exception on).
template <class T>
using QM_SafePtrVector = std::vector<QM_SafePtr<T>>;
