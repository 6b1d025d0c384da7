// logind's locks against python3-dbusmock's logind on a D-Bus daemon of
// the test's own, standing as the system bus: no real sleep.
#include "power/SleepInhibitor.h"

#include "support/PrivateBus.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

using namespace std::chrono_literals;

namespace {

class SleepInhibitorTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(system_.Address().empty());
    ASSERT_TRUE(system_.Mock("logind", "org.freedesktop.login1", true, folder_.PathOf("logind.log")));
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", system_.Address().c_str(), 1);
  }

  // The program's loop, until `done` or the limit.
  static bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 8s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < end) {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      std::this_thread::sleep_for(20ms);
    }
    return done();
  }

  std::string Inhibitors() const {
    return system_.Call("org.freedesktop.login1", "/org/freedesktop/login1",
                        "org.freedesktop.login1.Manager.ListInhibitors");
  }
  bool Listed(const std::string& what, const std::string& mode) const {
    return Inhibitors().find("('" + what + "', 'Quorrel', 'Bid due', '" + mode + "'") != std::string::npos;
  }
  bool PrepareForSleep(bool sleeping) const {
    return system_.Emit("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                        "PrepareForSleep", "b", sleeping ? "[<true>]" : "[<false>]");
  }
  // Replaces a method of the mocked logind with Python code of the test's.
  bool Replace(const std::string& method, const std::string& in, const std::string& out, const std::string& code) const {
    return !system_.Call("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.DBus.Mock.AddMethod",
                         "'org.freedesktop.login1.Manager' '" + method + "' '" + in + "' '" + out + "' \"" + code + "\"")
                .empty();
  }

  TempFolder folder_;
  PrivateBus system_;
};

// The three locks are taken; a sleep that comes anyway waits for the owner
// to tell of it, then the delay lock goes (the others stay), and after the
// wake it is taken again.
TEST_F(SleepInhibitorTest, TheDelayLockHoldsTheSleepUntilItIsToldThenComesBack) {
  std::function<void()> letSleep;
  int sleeps = 0, wakes = 0;
  std::string failure, lid;
  SleepInhibitor inhibitor({[&](const std::string& error) { failure = error; }, [&] { ++wakes; },
                            [&](std::function<void()> done) {
                              ++sleeps;
                              letSleep = std::move(done);
                            },
                            [&](const std::string& cause) { lid = cause; }});
  inhibitor.Hold("Bid due");
  ASSERT_TRUE(RunUntil([&] {
    return Listed("sleep:idle", "block") && Listed("sleep", "delay") && Listed("handle-lid-switch", "block");
  })) << Inhibitors();
  RunUntil([] { return false; }, 300ms);
  EXPECT_TRUE(inhibitor.Held());
  EXPECT_FALSE(inhibitor.LidOpen()) << lid;

  ASSERT_TRUE(PrepareForSleep(true));
  ASSERT_TRUE(RunUntil([&] { return sleeps == 1; }));
  RunUntil([] { return false; }, 300ms);
  EXPECT_TRUE(Listed("sleep", "delay")) << "held until told";
  letSleep();
  EXPECT_TRUE(RunUntil([&] { return !Listed("sleep", "delay"); })) << Inhibitors();
  EXPECT_TRUE(Listed("sleep:idle", "block"));
  EXPECT_TRUE(Listed("handle-lid-switch", "block"));

  ASSERT_TRUE(PrepareForSleep(false));
  EXPECT_TRUE(RunUntil([&] { return wakes == 1 && Listed("sleep", "delay"); })) << Inhibitors();
  EXPECT_EQ(failure, "");

  inhibitor.Release();
  EXPECT_TRUE(RunUntil([&] { return Inhibitors().find("'Quorrel'") == std::string::npos; })) << Inhibitors();
}

// An owner that never tells does not hold the sleep for long.
TEST_F(SleepInhibitorTest, AnOwnerThatNeverTellsHoldsTheSleepForSecondsOnly) {
  std::function<void()> kept;
  SleepInhibitor inhibitor({{}, {}, [&](std::function<void()> done) { kept = std::move(done); }, {}});
  inhibitor.Hold("Bid due");
  ASSERT_TRUE(RunUntil([&] { return Listed("sleep", "delay"); })) << Inhibitors();
  ASSERT_TRUE(PrepareForSleep(true));
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(RunUntil([&] { return !Listed("sleep", "delay"); }, 10s)) << Inhibitors();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 6s);
  EXPECT_TRUE(kept != nullptr);
}

// Where logind refuses the lid lock, or another program (the desktop)
// blocks handle-lid-switch itself, the owner hears that closing the lid
// may still suspend; the sleep lock holds all the same.
struct LidCase {
  const char* name;
  const char* method;
  const char* in;
  const char* out;
  const char* code;
  const char* cause;
};

class LidRefused : public SleepInhibitorTest, public testing::WithParamInterface<LidCase> {};

TEST_P(LidRefused, TheOwnerHearsThatTheLidMayStillSuspend) {
  const LidCase& lidCase = GetParam();
  ASSERT_TRUE(Replace(lidCase.method, lidCase.in, lidCase.out, lidCase.code));
  std::string lid;
  int told = 0;
  SleepInhibitor inhibitor({{}, {}, {}, [&](const std::string& cause) {
                              lid = cause;
                              ++told;
                            }});
  inhibitor.Hold("Bid due");
  ASSERT_TRUE(RunUntil([&] { return told > 0; })) << Inhibitors();
  EXPECT_TRUE(inhibitor.LidOpen());
  EXPECT_NE(lid.find(lidCase.cause), std::string::npos) << lid;
  EXPECT_TRUE(RunUntil([&] { return inhibitor.Held(); }));
  RunUntil([] { return false; }, 300ms);
  EXPECT_EQ(told, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Power, LidRefused,
    testing::Values(
        LidCase{"Refused", "Inhibit", "ssss", "h",
                "if args[0] == 'handle-lid-switch': raise dbus.exceptions.DBusException("
                "'Permission denied', name='org.freedesktop.DBus.Error.AccessDenied')\n"
                "ret = os.open('/dev/null', os.O_RDONLY)",
                "Permission denied"},
        LidCase{"HeldByTheDesktop", "ListInhibitors", "", "a(ssssuu)",
                "ret = [('handle-lid-switch', 'GNOME Settings Daemon', 'Lid', 'block', 1000, 1234)]",
                "the lid is handled by GNOME Settings Daemon"}),
    [](const testing::TestParamInfo<LidCase>& info) { return std::string(info.param.name); });

}  // namespace
