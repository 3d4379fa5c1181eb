// Builds show documents in code: slides with their picture layers and scene objects, the music
// list, and the resource part that carries every picture and file the show uses, written
// through the classes' own Save operations into the writing archive.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model/resource_manager.h"
#include "shell/slide_show.h"

class ShowWriter {
 public:
  // Makes its resource manager the current one (the Save operations hand their links to it).
  ShowWriter();
  ShowWriter(const ShowWriter&) = delete;
  ShowWriter& operator=(const ShowWriter&) = delete;
  ~ShowWriter();

  // A file's bytes carried by the resource part, under a key of the path; the key to link it.
  // The same path with the same bytes again gives the first key: the show carries the file
  // once and every link to it shares one decoded texture.
  FileLinkKey AddFile(const vki_string& path, std::vector<BYTE> bytes);
  // A slide with a picture layer showing the picture (encoded PNG or JPEG bytes).
  QM_SlideContainer& AddSlide(const vki_string& picturePath, std::vector<BYTE> pictureBytes, float fadeIn,
                              float display, float fadeOut);
  // Turns the slide's camera on: a random pan at the zoom percent, or still with zoom 0.
  static void SetCamera(QM_SlideContainer& slide, int cameraMode, unsigned zoomPercent, unsigned speed);
  // A sound object on the slide's list of objects shown with it, playing the WAV bytes.
  void AddSlideSound(QM_SlideContainer& slide, const vki_string& path, std::vector<BYTE> wavBytes);
  // An entry of the music list.
  void AddMusic(const vki_string& name, const vki_string& path, std::vector<BYTE> bytes);

  // Makes every resource of a resource module's script available to the links of the show:
  // the files the script names (RCDATA and "DDS" entries, ids from its #define header) are
  // read and kept under the module's keys, so that the links the show saves carry their bytes
  // in the resource part and the show plays without the module. Returns how many were read.
  int PreloadModuleResources(const vki_string& moduleName, const std::string& scriptPath,
                             const std::string& idsHeaderPath);

  // The whole document.
  std::vector<BYTE> Write();

  QM_SlideShow_Light& Root() { return root_; }
  QM_DocResManager& Manager() { return *manager_; }

 private:
  QM_SlideShow_Light root_;
  std::unique_ptr<QM_DocResManager> manager_;
  QM_DocResManager* previous_ = nullptr;
  std::int64_t nextKey_ = 1;
  std::map<std::pair<vki_string, std::vector<BYTE>>, FileLinkKey> added_;
};

// The bytes of a file, or empty when it cannot be read.
std::vector<BYTE> ReadFileBytes(const std::string& path);
