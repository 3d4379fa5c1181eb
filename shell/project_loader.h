// The project document of the show: read from the program's "DDS" resource 107 (or from any
// bytes), and written in the same layout by the document tools.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "model/resource_manager.h"
#include "shell/slide_show.h"

// The resource id of the embedded show.
inline constexpr WORD kProjectResourceId = 107;
// The header line the documents carry (read, never compared).
inline constexpr const char16_t* kProjectHeader = u"ZQH v 4.0.0";

struct LoadedProject {
  LoadedProject() = default;
  LoadedProject(LoadedProject&&) = default;
  LoadedProject(const LoadedProject&) = delete;
  LoadedProject& operator=(const LoadedProject&) = delete;
  // The root goes first; a manager that is still the thread's current one leaves the slot.
  ~LoadedProject();

  std::unique_ptr<QM_SlideShow_Light> root;
  std::unique_ptr<QM_DocResManager> manager;
};

// Reads a whole document: header line, root, resource manager. On success the manager is made
// the thread's current one. A truncated or damaged document, a class no registry knows, a show
// without slides or a slide without a picture layer give 0x8200000B and leave *out empty and
// the current manager unchanged.
HRESULT LoadProjectFromBytes(const void* data, std::size_t size, LoadedProject* out);
// The same for the program's "DDS" resource 107; a missing or empty resource gives 0x8200000B.
HRESULT LoadProjectDocument(LoadedProject* out);

// The bytes of a document: header line, the root's record, the manager's record.
std::vector<BYTE> WriteProjectDocument(QM_SlideShow_Light& root, QM_DocResManager& manager);

// Enters every class this library reads documents with (slides, picture layers, sounds) into
// the registries.
void RegisterShellReaders();
