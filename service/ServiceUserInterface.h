#pragma once

#include "net/UserInterface.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <string>

// The user interface of an engine with no window: what would have been a
// box or the error report goes to standard error and to the attached
// clients (through `notice` and `report`), and nothing waits for anyone.
// A text told again within a minute is told once. Any thread.
class ServiceUserInterface : public UserInterface {
 public:
  std::function<void(const std::string& text)> notice;
  std::function<void(const std::string& cause, const std::string& page)> report;

  void ShowErrorBox(const std::string& text) override;
  void ShowErrorReport(const std::string& cause, const std::string& page) override;
  void PostErrorBox(const std::string& text) override { ShowErrorBox(text); }
  void PostErrorBox(const std::string& text, std::function<void()> closed) override;
  void PostErrorReport(const std::string& cause, const std::string& page, std::function<void()> closed) override;

 private:
  bool Repeated(const std::string& text);

  std::mutex lock_;
  std::string last_;
  std::chrono::steady_clock::time_point lastAt_;
};
