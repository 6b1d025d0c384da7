/*
 * Reads and writes an "extras" element of the settings document, which holds three flags, the
 * engine run with its two counters, the window frame and the later list columns. Reading changes
 * only the settings whose element is present and well formed, and leaves the rest as they were.
 * Writing emits the same element names, in the text forms the readers accept.
 */
#include "bids/SettingsExtras.h"

#include "bids/ListLayout.h"
#include "store/ProgramSettings.h"
#include "store/XmlDocument.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <string>

namespace {

constexpr const char* kGroup = "extras";

void ReadFlag(XmlDocument& document, const char* name, bool& flag) {
  // Each lookup restarts the child position, so no lookup depends on where the one before stopped.
  document.ResetChildPosition();
  // A present element with any text other than exactly "true" sets false; an absent one leaves the
  // flag alone.
  if (document.FindChild(name)) flag = document.ChildText() == "true";
}

template <typename Number>
void ReadNumber(XmlDocument& document, const char* name, Number& number) {
  document.ResetChildPosition();
  if (!document.FindChild(name)) return;
  const std::string text = document.ChildText();
  Number read{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), read);
  // The whole text must parse as the field's type; "12x", an empty text or a value out of range
  // leaves the field as it was.
  if (error == std::errc() && end == text.data() + text.size()) number = read;
}

const char* Word(bool flag) { return flag ? "true" : "false"; }

// Four sizes "l, r, t, b", each 0 to 500; anything else leaves `frame` as it is.
void ReadFrame(XmlDocument& document, std::array<int, 4>& frame) {
  document.ResetChildPosition();
  if (!document.FindChild("window_frame")) return;
  std::array<int, 4> read{};
  int end = 0;
  const std::string text = document.ChildText();
  // %n stores how many characters were used and does not count toward the returned 4. Comparing it
  // with the length therefore refuses trailing text such as "1, 2, 3, 4 x".
  if (std::sscanf(text.c_str(), "%d, %d, %d, %d%n", &read[0], &read[1], &read[2], &read[3], &end) != 4 ||
      static_cast<std::size_t>(end) != text.size()) {
    return;
  }
  for (const int size : read) {
    // One size outside 0 to 500 refuses all four.
    if (size < 0 || size > 500) return;
  }
  frame = read;
}

}  // namespace

bool ReadSettingsExtras(XmlDocument& document, ProgramSettings& settings, ListLayout& layout) {
  document.ResetChildPosition();
  // With no extras element this returns false and leaves the settings and the layout untouched.
  if (!document.FindChild(kGroup)) return false;
  // The reads below all work among the extras element's children until LeaveElement.
  document.EnterElement();
  ReadFlag(document, "keep_awake", settings.keepAwake);
  ReadFlag(document, "notifications", settings.notifications);
  ReadFlag(document, "keep_sniping", settings.keepSniping);
  document.ResetChildPosition();
  // engine_run is taken as plain text, without any check.
  if (document.FindChild("engine_run")) settings.engineRun = document.ChildText();
  ReadNumber(document, "engine_event", settings.engineEvent);
  ReadNumber(document, "engine_seen", settings.engineSeen);
  ReadFrame(document, settings.windowFrame);
  ReadLaterColumns(document, layout);
  document.LeaveElement();
  return true;
}

void WriteSettingsExtras(XmlDocument& document, const ProgramSettings& settings,
                         const ListLayout& layout) {
  document.AddChild(kGroup);
  document.EnterElement();
  document.AddChild("keep_awake", Word(settings.keepAwake));
  document.AddChild("notifications", Word(settings.notifications));
  document.AddChild("keep_sniping", Word(settings.keepSniping));
  // The three engine values are written only together with a run name. A file without them leaves
  // the settings' engine values as they were when read.
  if (!settings.engineRun.empty()) {
    document.AddChild("engine_run", settings.engineRun.c_str());
    document.AddChild("engine_event", std::to_string(settings.engineEvent).c_str());
    document.AddChild("engine_seen", std::to_string(settings.engineSeen).c_str());
  }
  const auto& f = settings.windowFrame;
  // Written as "l, r, t, b", the form ReadFrame parses.
  document.AddChild("window_frame", std::to_string(f[0]) + ", " + std::to_string(f[1]) + ", " +
                                        std::to_string(f[2]) + ", " + std::to_string(f[3]));
  WriteLaterColumns(document, layout);
  document.LeaveElement();
}
