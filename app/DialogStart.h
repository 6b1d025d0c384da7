#pragma once

class wxDialog;
class wxWindow;

// How every dialog of the program opens: at the size its sizers need (never
// less, whatever the theme's fonts turned out to be once shown), over its
// parent, and with the keyboard in `first`, whose text is selected so that
// typing replaces it. User-interface thread only.
void StartDialogAt(wxDialog& dialog, wxWindow* first);
