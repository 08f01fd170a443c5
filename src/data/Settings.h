// What the browser keeps across restarts: the main window's placement, the last database
// file, the view limit, the last "not seen for" number of days and the last filter, in the INI file "rirodavi.ini" of the user's
// configuration folder. The main window loads it once when it is created and saves it
// once when it goes; in between the values change only in memory.
//
// Reading never fails on a value: a missing key, or one that does not read as its kind,
// takes its default. Saving rewrites only the keys below, so that whatever else a person
// put into the file stays as it was.
#pragma once

#include <cstdint>
#include <string>

#include "data/Filter.h"
#include "engine/types/ABSExcept.h"

class ESettingsException : public Exception {
 public:
  using Exception::Exception;
};

// A window's placement in pixels.
struct TWindowStateConfig {
  bool Maximized = false;
  int32_t Height = 0;
  int32_t Left = 0;
  int32_t Width = 0;
  int32_t Top = 0;
};

// The view limit when the file has none, or none that makes sense.
inline constexpr int32_t kDefaultMaxItems = 500;
// The "not seen for" days when the file has none, or none that makes sense.
inline constexpr int32_t kDefaultNotSeenDays = 30;

// The settings file of the current user: UserConfigFolder("dozo") + "rirodavi.ini", or
// empty when the user has no home folder.
std::string DefaultSettingsFileName();

class TSettings {
 public:
  // Reads FileName. A missing file gives every default. ESettingsException when
  // FileName is empty ("Configuration file specification is missing.") or the file
  // cannot be read; the fields are then left as they were.
  void Load();
  // Writes the fields into FileName, keeping everything else the file holds; creates
  // the file's folder when it is missing. ESettingsException when FileName is empty
  // ("Configuration file specification is missing."), or the existing file cannot be
  // read (writing would lose what it holds), or the new one cannot be written; the old
  // file is then unchanged.
  void Save() const;

  TWindowStateConfig MainWindow;
  int32_t MaxItems = 0;
  // Days of the view's "not seen for" command, 1 or more.
  int32_t NotSeenDays = kDefaultNotSeenDays;
  std::string LastFile;
  std::string FileName;
  TFilter Filter;
};
