#include "site/ErrorReport.h"

#include "net/UserInterface.h"

#include <deque>
#include <mutex>

struct ErrorReport::Queue {
  struct Shown {
    bool report = false;  // else a box
    std::string text;     // the box's, or the report's cause
    std::string page;
    std::string address;
  };

  // Recursive: a user interface may call `closed` before its post returns,
  // and the next report is posted from there.
  std::recursive_mutex lock;
  UserInterface* ui = nullptr;  // null once the owner is gone
  bool open = false;
  std::deque<Shown> waiting;

  static void Show(const std::shared_ptr<Queue>& queue, const Shown& shown) {
    std::lock_guard<std::recursive_mutex> guard(queue->lock);
    if (queue->ui == nullptr) {
      queue->open = false;
      return;
    }
    const auto closed = [queue] { Next(queue); };
    // A report that could not be shown at all lets the next one through.
    struct Unshown {
      Queue& queue;
      bool posted = false;
      ~Unshown() {
        if (!posted) queue.open = false;
      }
    } unshown{*queue};
    if (shown.report) {
      queue->ui->PostErrorReport(shown.text, shown.page, closed);
    } else {
      queue->ui->PostErrorBox(shown.text, closed);
    }
    unshown.posted = true;
  }

  static void Next(const std::shared_ptr<Queue>& queue) {
    Shown next;
    {
      std::lock_guard<std::recursive_mutex> guard(queue->lock);
      if (queue->waiting.empty()) {
        queue->open = false;
        return;
      }
      next = std::move(queue->waiting.front());
      queue->waiting.pop_front();
    }
    Show(queue, next);
  }
};

namespace {

// "Item 1234 (Pocket watch) at host/path": the auction, when the address
// names one.
std::string ItemLine(const std::string& host, const std::string& path, const std::string& title) {
  std::string line;
  const std::size_t at = path.find("item=");
  if (at != std::string::npos) {
    const std::size_t end = path.find_first_not_of("0123456789", at + 5);
    const std::string item = path.substr(at + 5, end == std::string::npos ? std::string::npos : end - at - 5);
    if (!item.empty()) line = "Item " + item + (title.empty() ? std::string() : " (" + title + ")") + " at ";
  }
  return (line.empty() ? std::string("At ") : line) + host + path;
}

}  // namespace

ErrorReport::ErrorReport(UserInterface& ui) : queue_(std::make_shared<Queue>()) { queue_->ui = &ui; }

ErrorReport::~ErrorReport() {
  std::lock_guard<std::recursive_mutex> guard(queue_->lock);
  queue_->ui = nullptr;
  queue_->waiting.clear();
}

void ErrorReport::ReportSiteError(const std::string& cause, const std::string& host, const std::string& path,
                                  const std::string& page, const std::string& title) {
  Report(cause, host, path, page, title, false);
}

void ErrorReport::ReportErrorStatus(const std::string& cause, const std::string& host, const std::string& path,
                                    const std::string& page, const std::string& title) {
  Report(cause, host, path, page, title, true);
}

void ErrorReport::Report(const std::string& cause, const std::string& host, const std::string& path,
                         const std::string& page, const std::string& title, bool errorStatus) {
  const auto holds = [&page](const char* text) { return page.find(text) != std::string::npos; };
  const bool down = holds("Temporarily Unavailable") || holds("temporarily unavailable") ||
                    holds("scheduled maintenance");
  const std::string described = cause + "\n" + ItemLine(host, path, title);
  Queue::Shown shown;
  shown.report = !page.empty() && !down;
  if (down) {
    shown.text = kSiteDown;
  } else if (page.empty()) {
    shown.text = errorStatus ? described : kNoData;
  } else {
    shown.text = described;
  }
  // The history's line: what the box says, or the cause the report names.
  last_ = shown.report || errorStatus ? cause : shown.text;
  shown.page = page;
  shown.address = host + path;
  {
    std::lock_guard<std::recursive_mutex> guard(queue_->lock);
    if (queue_->open) {
      // A site that is down says so once, not once per bid.
      for (const Queue::Shown& waiting : queue_->waiting) {
        if (shown.report ? waiting.address == shown.address : waiting.text == shown.text) return;
      }
      queue_->waiting.push_back(std::move(shown));
      return;
    }
    queue_->open = true;
  }
  Queue::Show(queue_, shown);
}
