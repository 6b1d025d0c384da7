/*
 * Maps ProgramSettings to and from the "options" and "UI" groups of a settings document through
 * XmlDocument's cursor. FindChild picks a child of the current element, EnterElement descends into
 * it, and LeaveElement climbs back, leaving the element just left selected. Each lookup is
 * preceded by ResetChildPosition, because FindChild resumes after its last match and would
 * otherwise skip earlier siblings. WriteSettings appends elements in the shape ReadSettings looks
 * for, with statusbar and toolbar placed beside window inside UI.
 */
#include "store/ProgramSettings.h"

#include "store/TextNumbers.h"
#include "store/XmlDocument.h"

#include <cctype>
#include <string>

namespace {

// A missing element leaves the flag as it was. Any other text makes it false, even "true" with
// white space around it, because ChildText does not trim.
void ReadFlag(XmlDocument& document, const char* name, bool& flag) {
  document.ResetChildPosition();
  if (document.FindChild(name)) flag = document.ChildText() == "true";
}

// Text without digits sets the field to 0 rather than keeping it, because ReadSigned32 reads no
// digits as 0.
void ReadNumber(XmlDocument& document, const char* name, int& number) {
  document.ResetChildPosition();
  if (document.FindChild(name)) number = ReadSigned32(document.ChildText());
}

// "%d, %d, %d, %d": the blank after each comma stands for any white space,
// none included; with fewer numbers only the leading ones change.
void ReadPosition(const std::string& text, std::array<int, 4>& rect) {
  std::size_t i = 0;
  for (std::size_t n = 0; n < rect.size(); ++n) {
    if (n > 0) {
      // The comma must follow the number directly: "1 ,2" stops after the first value.
      if (i >= text.size() || text[i] != ',') return;
      ++i;
    }
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    std::size_t end = i;
    // White space may come before the sign but not between the sign and the digits. The sign goes
    // to ReadSigned32 with the digits. Example: "10, -5" sets rect[0]=10 and rect[1]=-5 and keeps
    // the other two.
    if (end < text.size() && (text[end] == '+' || text[end] == '-')) ++end;
    const std::size_t digits = end;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
    if (end == digits) return;
    rect[n] = ReadSigned32(text.substr(i, end - i));
    i = end;
  }
}

const char* Word(bool flag) { return flag ? "true" : "false"; }

}  // namespace

bool ReadSettings(XmlDocument& document, ProgramSettings& s) {
  bool ok = true;

  document.ResetChildPosition();
  if (document.FindChild("options")) {
    document.EnterElement();
    ReadFlag(document, "load_automatically", s.loadAutomatically);
    ReadFlag(document, "minimize_tray", s.minimizeToTray);
    ReadFlag(document, "check_updates", s.checkUpdates);
    // Beyond a day it is no time zone's correction but a slip, which would
    // show every auction as ended: the field keeps its value.
    int offset = s.timeOffset;
    ReadNumber(document, "time_offset", offset);
    // With kMostTimeOffset at 24, "-5" is taken and "30" keeps the old offset. A missing element
    // passes the test unchanged.
    if (offset >= -kMostTimeOffset && offset <= kMostTimeOffset) s.timeOffset = offset;
    document.LeaveElement();
  } else {
    ok = false;
  }

  document.ResetChildPosition();
  if (document.FindChild("UI")) {
    document.EnterElement();
    if (document.FindChild("window")) {
      document.EnterElement();
      document.ResetChildPosition();
      if (document.FindChild("pos")) ReadPosition(document.ChildText(), s.windowRect);
      ReadNumber(document, "state", s.showState);
      ReadNumber(document, "flags", s.placementFlags);
      document.LeaveElement();
    }
    document.LeaveElement();
  } else {
    ok = false;
  }

  // UI is searched afresh from the first child of the root. The bar flags are siblings of window
  // inside it.
  document.ResetChildPosition();
  if (document.FindChild("UI")) {
    document.EnterElement();
    ReadFlag(document, "statusbar", s.statusBarVisible);
    ReadFlag(document, "toolbar", s.toolbarVisible);
    document.LeaveElement();
  } else {
    ok = false;
  }
  return ok;
}

// Appends to the current element, which the caller must have selected, since AddChild fails
// without one. Each AddChild lands after the selected child, and LeaveElement reselects the group
// just closed, so the next group follows it.
void WriteSettings(XmlDocument& document, const ProgramSettings& s) {
  document.AddChild("options");
  document.EnterElement();
  document.AddChild("load_automatically", Word(s.loadAutomatically));
  document.AddChild("minimize_tray", Word(s.minimizeToTray));
  document.AddChild("check_updates", Word(s.checkUpdates));
  document.AddChild("time_offset", std::to_string(s.timeOffset));
  document.LeaveElement();
  document.AddChild("UI");
  document.EnterElement();
  document.AddChild("window");
  document.EnterElement();
  const auto& r = s.windowRect;
  // The ", " separator is white space after each comma, which ReadPosition accepts, so the
  // rectangle reads back unchanged.
  document.AddChild("pos", std::to_string(r[0]) + ", " + std::to_string(r[1]) + ", " +
                               std::to_string(r[2]) + ", " + std::to_string(r[3]));
  document.AddChild("state", std::to_string(s.showState));
  document.AddChild("flags", std::to_string(s.placementFlags));
  document.LeaveElement();
  document.AddChild("statusbar", Word(s.statusBarVisible));
  document.AddChild("toolbar", Word(s.toolbarVisible));
  document.LeaveElement();
}
