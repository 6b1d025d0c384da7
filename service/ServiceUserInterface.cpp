/*
 * Routes the engine's error boxes and reports to standard error and to the optional `notice` and
 * `report` callbacks, dropping a text that repeats the last one within a minute. The Post variants
 * do what the Show ones do and then call `closed` at once, as nothing waits for a user.
 */
#include "service/ServiceUserInterface.h"

#include <cstdio>

bool ServiceUserInterface::Repeated(const std::string& text) {
  std::lock_guard<std::mutex> hold(lock_);
  const auto now = std::chrono::steady_clock::now();
  // A site that is down fails every read: one line a minute says as much.
  if (text == last_ && now - lastAt_ < std::chrono::minutes(1)) return true;
  last_ = text;
  lastAt_ = now;
  return false;
}

void ServiceUserInterface::ShowErrorBox(const std::string& text) {
  if (Repeated(text)) return;
  std::fprintf(stderr, "quorrel-engine: %s\n", text.c_str());
  if (notice) notice(text);
}

namespace {
void ShowErrorReportLine(const std::string& cause) {
  std::fprintf(stderr, "quorrel-engine: error report: %s\n", cause.c_str());
}
}  // namespace

void ServiceUserInterface::ShowErrorReport(const std::string& cause, const std::string& page) {
  // Reports are checked by cause alone and share last_ with the boxes, so a box and a report with
  // the same text count as a repeat.
  if (Repeated(cause)) return;
  ShowErrorReportLine(cause);
  if (report) report(cause, page);
}

void ServiceUserInterface::PostErrorBox(const std::string& text, std::function<void()> closed) {
  ShowErrorBox(text);
  if (closed) closed();
}

void ServiceUserInterface::PostErrorReport(const std::string& cause, const std::string& page,
                                           std::function<void()> closed) {
  ShowErrorReport(cause, page);
  if (closed) closed();
}
