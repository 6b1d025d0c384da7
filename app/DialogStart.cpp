#include "app/DialogStart.h"

#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/textentry.h>

void StartDialogAt(wxDialog& dialog, wxWindow* first) {
  // The sizes are taken again when shown: fonts and theme are settled by
  // then, while at construction the first start may still measure short.
  dialog.Bind(wxEVT_SHOW, [&dialog, first](wxShowEvent& event) {
    event.Skip();
    if (!event.IsShown()) return;
    if (wxSizer* sizer = dialog.GetSizer()) {
      dialog.Layout();
      sizer->SetSizeHints(&dialog);
    }
    dialog.CentreOnParent();
    if (first == nullptr) return;
    first->SetFocus();
    if (auto* text = dynamic_cast<wxTextEntry*>(first)) text->SelectAll();
  });
}
