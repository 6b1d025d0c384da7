#pragma once

#include "bids/ListLayout.h"
#include "bids/SettingsExtras.h"
#include "store/ProgramSettings.h"
#include "store/XmlDocument.h"

#include <functional>
#include <string>

// A quorrel.xml with every default but the start-up update check, which
// would otherwise ask the update server of the real program's settings.
// `change`, where given, sets more (written with the later group).
inline void WriteQuietSettings(const std::string& path,
                               const std::function<void(ProgramSettings&)>& change = {}) {
  ProgramSettings settings;
  settings.checkUpdates = false;
  if (change) change(settings);
  XmlDocument document;
  document.AddElement("quorrel");
  WriteSettings(document, settings);
  WriteListLayout(document, ListLayout());
  if (change) WriteSettingsExtras(document, settings, ListLayout());
  document.Save(path);
}
