/*
 * Builds the keys that identify linked files, loads linked resources out of modules, keeps the
 * undo history of image links and reads and writes link records. An import or an undo step stores
 * a key in the link and then notifies its controls, among them the link's own history control.
 * Reading a record only stores the key. The installed services, the link counter and the cache of
 * module handles are shared by the whole process.
 */
#include "model/file_link.h"

#include <sys/stat.h>

#include <cstring>

#include "win32/winres.h"

namespace {

FileLinkServices g_services;
DWORD g_linkCounter = 0;

// Minimum bytes of one FileLinkKey record (an empty string and the key) and of one linked-file
// record (id, empty module, size 0, empty path).
constexpr std::size_t kMinFileLinkKeyBytes = 4 + 8;
constexpr std::size_t kMinLinkedFileBytes = 4 + 4 + 4 + 4;

// Modules named by links, opened as data files once and kept (also when absent).
HMODULE DefaultModuleHandle(const vki_string& module) {
  static std::map<vki_string, HMODULE> cache;
  auto it = cache.find(module);
  if (it != cache.end()) return it->second;
  HMODULE h = module.empty() ? nullptr : LoadLibraryExW(module.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE);
  cache.emplace(module, h);
  return h;
}

// The bytes of a resource, when it is found and can be loaded and locked.
bool CopyResource(HMODULE module, WORD id, LPCWSTR type, EmbeddedFile& into) {
  HRSRC r = FindResourceW(module, MAKEINTRESOURCEW(id), type);
  if (r == nullptr) return false;
  HGLOBAL g = LoadResource(module, r);
  if (g == nullptr) return false;
  const void* p = LockResource(g);
  if (p == nullptr) return false;
  into.SetBytes(p, SizeofResource(module, r));
  return true;
}

}  // namespace

void SetFileLinkServices(const FileLinkServices& services) { g_services = services; }
const FileLinkServices& GetFileLinkServices() { return g_services; }
DWORD PeekLinkCounter() { return g_linkCounter; }

// ---- LinkedFileData::LoadFromModule -------------------------------------------------------------

bool LinkedFileData::LoadFromModule() {
  // Win32 resource ids are 16 bits wide, so only the low word counts: 0x10065 looks up 0x65.
  const WORD id = static_cast<WORD>(resourceId);
  // An installed service replaces the default lookup entirely; its null result does not fall back
  // to DefaultModuleHandle.
  HMODULE h = g_services.moduleHandle != nullptr ? g_services.moduleHandle(module) : DefaultModuleHandle(module);
  // A null handle searches the program itself.
  if (CopyResource(h, id, u"DDS", file) || CopyResource(h, id, RT_RCDATA, file)) return true;
  if (module.empty()) return false;
  // Second try with the plain data-file flag, which does not ask for exclusive write access as
  // DefaultModuleHandle does. Only the DDS type is looked for this time.
  HMODULE again = LoadLibraryExW(module.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (again == nullptr) return false;
  const bool found = CopyResource(again, id, u"DDS", file);
  // This handle is not in the cache, so it is released here whether or not the resource was found.
  FreeLibrary(again);
  return found;
}

// ---- QM_FileLink3 -------------------------------------------------------------------------------

QM_FileLink3 QM_FileLink3::ConstructResource(int resourceId, const vki_string& module) {
  return QM_FileLink3(FileLinkKey(module, static_cast<std::int64_t>(resourceId)));
}

QM_FileLink3 QM_FileLink3::ConstructFromKey(const FileLinkKey& key) { return QM_FileLink3(key); }

QM_FileLink3 QM_FileLink3::ConstructFromPath(const vki_string& path) {
  std::int64_t mtime = 0;
  const std::string p = crt::Utf8FromUtf16(path);
  struct stat st;
  // An embedded null would end the C string early and stat would report on a different, shorter
  // path; such a path keeps time 0. With the time in the key, a file modified later gets a new key
  // and does not share the resource cached for its old contents.
  if (!p.empty() && p.find('\0') == std::string::npos && ::stat(p.c_str(), &st) == 0) {
    mtime = static_cast<std::int64_t>(st.st_mtime);
  }
  return QM_FileLink3(FileLinkKey(path, mtime));
}

QM_FileLink3 QM_FileLink3::ConstructFromFileData(const LinkedFileData& data) {
  if (data.resourceId != 0) return QM_FileLink3(FileLinkKey(data.module, static_cast<std::int64_t>(data.resourceId)));
  // The counter keeps embedded files with the same path apart: at 5 this link gets key 5 and the
  // next one 6.
  return QM_FileLink3(FileLinkKey(data.file.path, static_cast<std::int64_t>(g_linkCounter++)));
}

vki_string QM_FileLink3::GetExtension() const {
  const auto dot = value.name.rfind(u'.');
  if (dot == vki_string::npos) return {};
  return crt::AsciiToLower(std::u16string_view(value.name).substr(dot));
}

vki_string QM_FileLink3::GetFileName() const {
  const auto slash = value.name.rfind(u'\\');
  return slash == vki_string::npos ? vki_string{} : value.name.substr(slash + 1);
}

// ---- QM_ImageFileLink -----------------------------------------------------------------------------

void QM_ImageFileLink::UndoImage::Bind(QM_ImageFileLink* owner) {
  owner_ = owner;
  owner->AddControl(this);
  // The value at binding is the baseline for the first comparison in OnParamChanged. The
  // constructors bind after the base has its value, so copying a key is not taken for an edit.
  saved_ = owner->value;
}

void QM_ImageFileLink::UndoImage::OnParamChanged(MediaControl* source) {
  if (owner_ == nullptr || owner_->value == saved_) return;
  // PushHistory stores saved_, so saved_ must still hold the old key while the change is reported.
  // After a change from A to B, a push made here records A, and only then does saved_ become B.
  ReportChange(source);
  saved_ = owner_->value;
}

void QM_ImageFileLink::UndoImage::Undo() {
  // The step works on saved_ alone; WriteBack then carries the result into the link.
  history_.StepBack(saved_);
  WriteBack();
}

void QM_ImageFileLink::UndoImage::Redo() {
  history_.StepForward(saved_);
  WriteBack();
}

void QM_ImageFileLink::UndoImage::WriteBack() {
  if (owner_ == nullptr) return;
  // The link's value equals saved_ before anyone is notified, so if the notification reaches
  // OnParamChanged here it returns at once and the undo step is not reported as a new edit.
  owner_->value = saved_;
  owner_->Notify(this);
}

QM_ImageFileLink::QM_ImageFileLink() { undo_.Bind(this); }

QM_ImageFileLink::QM_ImageFileLink(const QM_ImageFileLink& other) : QM_FileLink3(other) { undo_.Bind(this); }

QM_ImageFileLink::QM_ImageFileLink(const QM_FileLink3& other) : QM_FileLink3(other) { undo_.Bind(this); }

// Members are destroyed before the base class, so undo_ must leave the control list now; otherwise
// the base would still list a control that no longer exists.
QM_ImageFileLink::~QM_ImageFileLink() { RemoveControl(&undo_); }

void QM_ImageFileLink::ImportFromPath(const vki_string& path, MediaControl* source) {
  if (path.empty() || g_services.importImageFile == nullptr) return;
  // The service fills a local key, so a failed import leaves the link as it was.
  FileLinkKey key;
  if (!g_services.importImageFile(path, &key)) return;
  value = key;
  Notify(source);
}

void QM_ImageFileLink::Import(int index, MediaControl* source) {
  if (index < 0) return;
  ImportFromPath(vki_string{}, source);  // no index selects a path
}

// ---- Records ----------------------------------------------------------------------------------------

void ReadFileLinkKey(QM_IOF_Virtual& ar, FileLinkKey& key) {
  ar.ReadWString(key.name);
  ar.ReadInt64(key.key);
}

void WriteFileLinkKey(QM_IOF_Virtual& ar, const FileLinkKey& key) {
  ar.WriteWString(key.name);
  // The cast keeps the bit pattern: key -1 is written as eight 0xFF bytes and ReadInt64 gives -1
  // back.
  ar.WriteQWord(static_cast<std::uint64_t>(key.key));
}

void ReadFileLink(QM_IOF_Virtual& ar, QM_FileLink3& link) { ReadFileLinkKey(ar, link.value); }
void ReadImageFileLink(QM_IOF_Virtual& ar, QM_ImageFileLink& link) { ReadFileLinkKey(ar, link.value); }
void WriteFileLink(QM_IOF_Virtual& ar, const QM_FileLink3& link) { WriteFileLinkKey(ar, link.value); }

void ReadImageLinkVector(QM_IOF_Virtual& ar, std::vector<QM_ImageFileLink>& links) {
  int count = 0;
  ar.ReadInt(count);
  // The count comes from the document, so it is checked against the smallest possible record size
  // before any storage is reserved for it.
  const std::size_t n = ar.CheckCount(count, kMinFileLinkKeyBytes);
  // The links have no move constructor, so a growing vector copies them, and each copy starts a
  // fresh history. Reserving first limits this to one round, for links already in the vector.
  links.reserve(links.size() + n);
  for (std::size_t i = 0; i < n; ++i) {
    links.emplace_back();
    ReadImageFileLink(ar, links.back());
  }
}

void WriteImageLinkVector(QM_IOF_Virtual& ar, const std::vector<QM_ImageFileLink>& links) {
  ar.WriteInt(static_cast<int>(links.size()));
  for (const QM_ImageFileLink& link : links) {
    if (g_services.collectImage != nullptr) g_services.collectImage(link);
    WriteFileLink(ar, link);
  }
}

void ReadLinkedFileList(QM_IOF_Virtual& ar, std::vector<LinkedFileData>& files) {
  int count = 0;
  ar.ReadInt(count);
  const std::size_t n = ar.CheckCount(count, kMinLinkedFileBytes);
  files.reserve(files.size() + n);
  for (std::size_t i = 0; i < n; ++i) {
    // The element is added first and filled in place, so no loaded record has to be copied into
    // the vector.
    files.emplace_back();
    ar.ReadLinkedFile(files.back());
  }
}

void WriteLinkedFileList(QM_IOF_Virtual& ar, const std::vector<LinkedFileData>& files) {
  ar.WriteInt(static_cast<int>(files.size()));
  for (const LinkedFileData& f : files) ar.WriteLinkedFile(f);
}
