/*
 * Builds the options dialog: six check boxes in one group, ticked from the copy passed in, with OK
 * and Cancel under them. Only OK writes the boxes back into the copy, so a caller reads GetOptions
 * only after ShowModal returned wxID_OK; Cancel leaves the copy as it came.
 */
#include "app/OptionsDialog.h"

#include "app/DialogStart.h"

#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

OptionsDialog::OptionsDialog(wxWindow* parent, const Options& options)
    : wxDialog(parent, kDialogId, "Quorrel options"), options_(options) {
  auto* group = new wxStaticBoxSizer(wxVERTICAL, this, "Program options");
  auto* load = new wxCheckBox(group->GetStaticBox(), kLoadId, "Load automatically when the desktop session starts");
  auto* tray = new wxCheckBox(group->GetStaticBox(), kTrayId, "Minimize to system tray");
  auto* updates = new wxCheckBox(group->GetStaticBox(), kUpdatesId, "Automatically check for updates");
  auto* awake = new wxCheckBox(group->GetStaticBox(), kKeepAwakeId, "Keep the computer awake while a bid is due");
  auto* notify = new wxCheckBox(group->GetStaticBox(), kNotificationsId, "Show desktop notifications of bids");
  auto* keep = new wxCheckBox(group->GetStaticBox(), kKeepSnipingId, "Keep sniping when Quorrel is closed");
  keep->SetToolTip("The bids go to quorrel-engine, which runs on when this window is closed.");
  load->SetValue(options_.loadAutomatically);
  tray->SetValue(options_.minimizeToTray);
  updates->SetValue(options_.checkUpdates);
  awake->SetValue(options_.keepAwake);
  notify->SetValue(options_.notifications);
  keep->SetValue(options_.keepSniping);
  // The boxes are children of the group's static box and are added in this order, which is the
  // order they show in.
  for (wxCheckBox* box : {load, tray, updates, awake, notify, keep}) group->Add(box, 0, wxALL, 6);

  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(group, 0, wxEXPAND | wxALL, 10);
  column->Add(CreateButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 8);
  SetSizerAndFit(column);
  CentreOnParent();
  StartDialogAt(*this, load);

  // The braces fill Options in its declared field order, so the captured boxes must be listed in
  // that same order. The handler does not skip the event, so wxDialog's own OK handling never runs
  // and EndModal here is what closes the dialog.
  Bind(wxEVT_BUTTON, [this, load, tray, updates, awake, notify, keep](wxCommandEvent&) {
    options_ = {load->GetValue(), tray->GetValue(), updates->GetValue(), awake->GetValue(), notify->GetValue(),
                keep->GetValue()};
    EndModal(wxID_OK);
  }, wxID_OK);
}
