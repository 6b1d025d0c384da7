#include "app/TrayIcon.h"

#include "app/Artwork.h"
#include "app/DisplayServer.h"
#include "app/MainFrame.h"
#include "app/ModalLoops.h"
#include "app/SniItem.h"

#include <wx/menu.h>
#include <wx/taskbar.h>

#include <vector>

class TrayIcon::XEmbedIcon : public wxTaskBarIcon {
 public:
  explicit XEmbedIcon(TrayIcon& owner) : owner_(owner) {
    Bind(wxEVT_TASKBAR_LEFT_DOWN, [this](wxTaskBarIconEvent&) { owner_.Restore({}); });
    // The menu is shown here rather than by wxWidgets, so that the end of
    // the program knows its loop runs and waits for it.
    Bind(wxEVT_TASKBAR_CLICK, [this](wxTaskBarIconEvent&) {
      wxMenu menu;
      menu.Append(MainFrame::kRestore, "Restore");
      menu.AppendSeparator();
      menu.Append(MainFrame::kExit, "Exit");
      ModalLoops::Popup open(menu);
      PopupMenu(&menu);
    });
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { owner_.Restore({}); }, MainFrame::kRestore);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { owner_.Exit(); }, MainFrame::kExit);
  }
  ~XEmbedIcon() override { RemoveIcon(); }

 private:
  TrayIcon& owner_;
};

namespace {

// The sizes panels draw at, twice over for scaled screens.
std::vector<SniItem::Pixmap> Pixmaps() {
  std::vector<SniItem::Pixmap> pixmaps;
  for (const int size : {16, 22, 32, 48, 64}) {
    const wxImage image = Artwork::ProgramIconImage(size);
    SniItem::Pixmap pixmap;
    pixmap.size = size;
    pixmap.argb.reserve(static_cast<std::size_t>(size) * size * 4);
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        pixmap.argb.push_back(image.HasAlpha() ? image.GetAlpha(x, y) : 0xff);
        pixmap.argb.push_back(image.GetRed(x, y));
        pixmap.argb.push_back(image.GetGreen(x, y));
        pixmap.argb.push_back(image.GetBlue(x, y));
      }
    }
    pixmaps.push_back(std::move(pixmap));
  }
  return pixmaps;
}

}  // namespace

TrayIcon::TrayIcon(MainFrame& frame) : frame_(frame) {
  SniItem::Handlers handlers;
  handlers.activate = [this](const std::string& token) { Restore(token); };
  handlers.menu = [this](int id) {
    if (id == MainFrame::kRestore) Restore({});
    if (id == MainFrame::kExit) Exit();
  };
  handlers.changed = [this](bool shown) { ShowFallback(!shown); };
  item_ = std::make_unique<SniItem>("quorrel", "Quorrel", "org.quorrel.Quorrel", Pixmaps(),
                                    std::vector<SniItem::MenuEntry>{{MainFrame::kRestore, "Restore"},
                                                                    {0, ""},
                                                                    {MainFrame::kExit, "Exit"}},
                                    std::move(handlers));
}

// The XEmbed icon first: its menu may call into the item's owner.
TrayIcon::~TrayIcon() {
  xembed_.reset();
  item_.reset();
}

bool TrayIcon::Present() const {
  return item_->Shown() || (xembedShown_ && wxTaskBarIcon::IsAvailable());
}

bool TrayIcon::Possible() { return DisplayServer::IsX11() || SniItem::WatcherRuns(); }

// Later: closing the window deletes this icon, whose handler runs now.
void TrayIcon::Restore(const std::string& token) {
  frame_.CallAfter([frame = &frame_, token] {
    frame->RestoreFromTray();
    DisplayServer::Present(*frame, token);
  });
}

// The same question as File > Quit: a plain Close would only hide the
// window in the tray again while bids are due.
void TrayIcon::Exit() { frame_.CallAfter([frame = &frame_] { frame->QuitAsked(); }); }

// Hidden rather than deleted: its menu may be open.
void TrayIcon::ShowFallback(bool show) {
  if (show && !DisplayServer::IsX11()) return;  // an XEmbed icon needs an X11 display
  if (show && !xembed_) xembed_ = std::make_unique<XEmbedIcon>(*this);
  if (show && !xembedShown_) xembedShown_ = xembed_->SetIcon(Artwork::ProgramIcon(), "Quorrel");
  if (!show && xembedShown_) {
    xembed_->RemoveIcon();
    xembedShown_ = false;
  }
}
