#include "notify/DesktopNotifier.h"

#include <glib.h>

namespace {
// Older notifications than these can no longer be acted on.
constexpr std::size_t kKept = 32;

// The bus takes only UTF-8; a site's page may be in another encoding,
// which is then taken for Latin-1, as the window's texts take it.
std::string Utf8(const std::string& bytes) {
  if (g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr)) return bytes;
  gsize written = 0;
  gchar* converted =
      g_convert(bytes.data(), static_cast<gssize>(bytes.size()), "UTF-8", "ISO-8859-1", nullptr, &written, nullptr);
  if (converted == nullptr) return {};
  std::string text(converted, written);
  g_free(converted);
  return text;
}
}  // namespace

DesktopNotifier::DesktopNotifier(ShowBid show)
    : show_(std::move(show)),
      service_([this](std::uint32_t id, const std::string& key, const std::string& token) {
        if (key != kShowAction && key != kBodyAction) return;
        for (const auto& [shownId, bidId] : shown_) {
          if (shownId == id && show_) show_(bidId, token);
        }
      }) {}

DesktopNotifier::~DesktopNotifier() = default;

bool DesktopNotifier::Show(std::uint32_t bidId, const BidNotice& notice) {
  using Kind = BidNotice::Kind;
  const Kind kind = notice.kind;
  if (!enabled_) return false;
  NotificationService::Notice sent;
  sent.summary = Utf8(notice.title);
  sent.body = Utf8(notice.text);
  // The program's own icon: the urgency tells a warning or a failure.
  sent.icon = QUORREL_APP_ID;
  // Warnings and failures stay until seen: the user may be away.
  sent.timeoutMs = kind == Kind::Info ? -1 : 0;
  sent.urgency = kind == Kind::Error ? 2 : kind == Kind::Warning ? 1 : 0;
  if (show_) sent.actions = {{kShowAction, "Show bid"}, {kBodyAction, "Show bid"}};
  sent.desktopEntry = QUORREL_APP_ID;
  const auto latest = latest_.find(bidId);
  if (latest != latest_.end()) sent.replaces = latest->second;
  const bool warning = kind == Kind::Warning;
  const unsigned serial = ++serials_[bidId];
  // At once, not when the id comes: this one takes the warning's place and
  // id, which a withdrawal meanwhile must not close.
  warnings_.erase(bidId);
  withdrawn_.erase(bidId);
  if (warning) {
    pendingWarnings_.insert(bidId);
  } else {
    pendingWarnings_.erase(bidId);
  }
  service_.Send(sent, [this, bidId, warning, serial](std::uint32_t id) {
    shown_.emplace_back(id, bidId);
    if (shown_.size() > kKept) shown_.pop_front();
    if (serial != serials_[bidId]) return;  // a later one is on its way
    latest_[bidId] = id;
    if (!warning) return;
    pendingWarnings_.erase(bidId);
    // Withdrawn before the service had even numbered it.
    if (withdrawn_.erase(bidId) != 0) {
      service_.Close(id);
      latest_.erase(bidId);
      return;
    }
    warnings_[bidId] = id;
  });
  return true;
}

void DesktopNotifier::Withdraw(std::uint32_t bidId) {
  const auto warning = warnings_.find(bidId);
  if (warning == warnings_.end()) {
    if (pendingWarnings_.count(bidId) != 0) withdrawn_.insert(bidId);
    return;
  }
  service_.Close(warning->second);
  warnings_.erase(warning);
  latest_.erase(bidId);
}
