// Links to files: the identity of a linked file (FileLinkKey), the link parameters that name
// pictures, effects and meshes by it, and their records in the document.
//
// A link names a resource in a module (module file name and resource id), a file on disk (its
// path and modification time) or bytes embedded in the document (their path and a value of
// the process-wide link counter). The resource manager caches what it loads under the key, so
// links with equal keys share one resource.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "crt/wstr.h"
#include "model/archive.h"
#include "model/media_param.h"
#include "model/media_param_t.h"
#include "model/undo_ctrl.h"
#include "win32/windef.h"

// The identity of a linked file: a name (module file name, path or file name) and a signed
// 64-bit key (resource id, modification time or link-counter value).
struct FileLinkKey {
  vki_string name;
  std::int64_t key = 0;

  FileLinkKey() = default;
  FileLinkKey(vki_string n, std::int64_t k) : name(std::move(n)), key(k) {}

  // Copies name and key.
  void Assign(const FileLinkKey& other) {
    name = other.name;
    key = other.key;
  }

  // Names compare first, by UTF-16 units as unsigned numbers (a proper prefix first), then the
  // keys as signed numbers.
  friend bool operator<(const FileLinkKey& a, const FileLinkKey& b) {
    if (a.name != b.name) return a.name < b.name;
    return a.key < b.key;
  }
  friend bool operator==(const FileLinkKey& a, const FileLinkKey& b) { return a.key == b.key && a.name == b.name; }
  friend bool operator!=(const FileLinkKey& a, const FileLinkKey& b) { return !(a == b); }
};

// A map ordered by link keys, as every resource table is.
template <class V>
using FileLinkMap = std::map<FileLinkKey, V>;

// The services of the document resource manager that links use. The manager installs them;
// without them an import changes nothing, collection does nothing and module resources are
// looked for with modules opened here as data files.
class QM_ImageFileLink;
struct FileLinkServices {
  // Imports an image file for the link: the key it is cached under. False when it cannot be.
  bool (*importImageFile)(const vki_string& path, FileLinkKey* key) = nullptr;
  // Hands a link that is about to be written to the manager, which carries its bytes.
  void (*collectImage)(const QM_ImageFileLink& link) = nullptr;
  // The handle of a module named by a link (opened as a data file, cached); null when absent.
  HMODULE (*moduleHandle)(const vki_string& module) = nullptr;
};
void SetFileLinkServices(const FileLinkServices& services);
const FileLinkServices& GetFileLinkServices();

// The value the process-wide link counter gives next (it only grows).
DWORD PeekLinkCounter();

// A parameter whose value is a FileLinkKey. Copying copies name and key only (the copy has no
// controls); assignment copies them and tells nobody.
class QM_FileLink3 : public MediaParam {
 public:
  QM_FileLink3() = default;
  QM_FileLink3(const QM_FileLink3& other) : MediaParam(), value(other.value) {}
  QM_FileLink3& operator=(const QM_FileLink3& other) {
    Assign(other);
    return *this;
  }

  // name := module, key := the id sign-extended.
  static QM_FileLink3 ConstructResource(int resourceId, const vki_string& module);
  static QM_FileLink3 ConstructFromKey(const FileLinkKey& key);
  // name := path, key := the file's modification time in seconds since 1970 (0 when the file's
  // status cannot be read).
  static QM_FileLink3 ConstructFromPath(const vki_string& path);
  // A module resource (resourceId not 0): (module, id zero-extended); else (the file's path,
  // the link counter's value, which then grows).
  static QM_FileLink3 ConstructFromFileData(const LinkedFileData& data);
  static QM_FileLink3 CopyConstruct(const QM_FileLink3& other) { return QM_FileLink3(other); }

  // Copies name and key; the control list is left alone and nobody is notified.
  void Assign(const QM_FileLink3& other) { value.Assign(other.value); }
  void Assign(const FileLinkKey& key) { value.Assign(key); }

  // From the last "." of the name to its end, dot included, lower-cased; empty without a ".".
  vki_string GetExtension() const;
  // The text after the last backslash of the name; empty without a backslash.
  vki_string GetFileName() const;
  vki_string GetName() const { return value.name; }
  const FileLinkKey& Key() const { return value; }

  FileLinkKey value;

 protected:
  explicit QM_FileLink3(const FileLinkKey& key) : value(key) {}
};

// A link to a compiled effect.
class QM_HLSLEffectFile : public QM_FileLink3 {
 public:
  QM_HLSLEffectFile() = default;
  QM_HLSLEffectFile(const QM_FileLink3& link) : QM_FileLink3(link) {}  // NOLINT: a link of this kind
  using QM_FileLink3::operator=;
};

// A link to an X mesh.
class QM_MeshFile : public QM_FileLink3 {
 public:
  QM_MeshFile() = default;
  QM_MeshFile(const QM_FileLink3& link) : QM_FileLink3(link) {}  // NOLINT: a link of this kind
  using QM_FileLink3::operator=;
};

// A link to an image, with its own undo history of names and keys.
class QM_ImageFileLink : public QM_FileLink3 {
 public:
  // The history control bound to the link: it remembers the last name and key it saw.
  class UndoImage : public UndoCtrl {
   public:
    UndoImage() = default;

    void Bind(QM_ImageFileLink* owner);
    void Detach() override { owner_ = nullptr; }
    // A notification that leaves name and key as saved is ignored entirely.
    void OnParamChanged(MediaControl* source) override;
    // Both restore saved into the link and notify its other controls, every time.
    void Undo() override;
    void Redo() override;
    void PushHistory() override { history_.Push(saved_); }

    const FileLinkKey& Saved() const { return saved_; }
    const UndoHistory<FileLinkKey>& History() const { return history_; }

   private:
    void WriteBack();

    QM_ImageFileLink* owner_ = nullptr;
    FileLinkKey saved_;
    UndoHistory<FileLinkKey> history_;
  };

  QM_ImageFileLink();
  // Name and key copied, a fresh history.
  QM_ImageFileLink(const QM_ImageFileLink& other);
  explicit QM_ImageFileLink(const QM_FileLink3& other);
  static QM_ImageFileLink ConstructFromFileLink(const QM_FileLink3& other) { return QM_ImageFileLink(other); }
  QM_ImageFileLink& operator=(const QM_ImageFileLink& other) {
    Assign(other);
    return *this;
  }
  ~QM_ImageFileLink() override;

  // Imports the image file at the path through the resource manager; the link takes over the
  // key it gives and notifies its controls with the source. An empty path changes nothing.
  void ImportFromPath(const vki_string& path, MediaControl* source);
  // No index selects a path: nothing happens.
  void Import(int index, MediaControl* source) override;

  UndoImage& UndoControl() { return undo_; }
  const UndoImage& UndoControl() const { return undo_; }

 private:
  UndoImage undo_;
};

// A named list of images with an int kept beside it.
struct QM_NamedFileLinkData {
  vki_string name;
  std::vector<QM_ImageFileLink> links;
  int number = 0;

  void swap(QM_NamedFileLinkData& other) noexcept {
    name.swap(other.name);
    links.swap(other.links);
    std::swap(number, other.number);
  }
  friend void swap(QM_NamedFileLinkData& a, QM_NamedFileLinkData& b) noexcept { a.swap(b); }
};

// Only the image lists take part in the comparison: same length and pairwise equal keys.
template <>
struct ParamTraits<QM_NamedFileLinkData> {
  static QM_NamedFileLinkData Initial() { return QM_NamedFileLinkData{}; }
  static bool Equal(const QM_NamedFileLinkData& a, const QM_NamedFileLinkData& b) {
    if (a.links.size() != b.links.size()) return false;
    for (std::size_t i = 0; i < a.links.size(); ++i) {
      if (a.links[i].value != b.links[i].value) return false;
    }
    return true;
  }
};

class QM_NamedFileLink : public MediaParamT<QM_NamedFileLinkData> {
 public:
  using MediaParamT<QM_NamedFileLinkData>::MediaParamT;
  using MediaParamT<QM_NamedFileLinkData>::operator=;
};

// ---- Records ----------------------------------------------------------------------------------
// FileLinkKey: wide string name, 8-byte key. The reads store into the link without notifying.
void ReadFileLinkKey(QM_IOF_Virtual& ar, FileLinkKey& key);
void WriteFileLinkKey(QM_IOF_Virtual& ar, const FileLinkKey& key);
void ReadFileLink(QM_IOF_Virtual& ar, QM_FileLink3& link);
void ReadImageFileLink(QM_IOF_Virtual& ar, QM_ImageFileLink& link);
void WriteFileLink(QM_IOF_Virtual& ar, const QM_FileLink3& link);

// int32 count, then that many FileLinkKey records. A count of 0 or less reads nothing.
void ReadImageLinkVector(QM_IOF_Virtual& ar, std::vector<QM_ImageFileLink>& links);
// The same; each link is handed to the resource manager's collection before it is written.
void WriteImageLinkVector(QM_IOF_Virtual& ar, const std::vector<QM_ImageFileLink>& links);
// int32 count, then that many linked-file records, appended.
void ReadLinkedFileList(QM_IOF_Virtual& ar, std::vector<LinkedFileData>& files);
void WriteLinkedFileList(QM_IOF_Virtual& ar, const std::vector<LinkedFileData>& files);
