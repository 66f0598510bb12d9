// One running copy per desktop over a real session bus of the test's own
// (a private dbus-daemon): the name taken before the window, the requests of
// later starts through org.freedesktop.Application answered at once while the
// copy is still starting and served once it is ready, a request whose caller
// has gone dropped, the copy's thread never waiting on the bus, and names and
// platform data passed whole.

#include <gtest/gtest.h>

#include <signal.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "platform/activation.h"
#include "platform/running_copy.h"
#include "support/event_loop.h"

namespace kestrovane::test {
namespace {

using namespace std::chrono_literals;

// A private session bus, named in DBUS_SESSION_BUS_ADDRESS while it lives.
class PrivateBus {
public:
    PrivateBus() {
        const std::string config = dir_.path().toStdString() + "/bus.conf";
        std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                 " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                 "<busconfig>\n  <type>session</type>\n  <listen>unix:path="
                              << dir_.path().toStdString()
                              << "/bus</listen>\n  <auth>EXTERNAL</auth>\n  <policy context=\"default\">\n"
                                 "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                                 "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n";
        daemon_.start("dbus-daemon",
                      {"--nofork", "--print-address=1", "--config-file=" + QString::fromStdString(config)});
        if (!daemon_.waitForStarted(10000) || !daemon_.waitForReadyRead(10000)) return;
        address_ = daemon_.readLine().trimmed().toStdString();
        if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) saved_ = old;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    }
    ~PrivateBus() {
        if (saved_) {
            ::setenv("DBUS_SESSION_BUS_ADDRESS", saved_->c_str(), 1);
        } else {
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        }
        daemon_.kill();
        daemon_.waitForFinished(10000);
    }
    bool Running() const { return !address_.empty(); }
    const std::string& Address() const { return address_; }
    // The daemon stopped stands for a bus that hangs: it takes what is sent
    // to it and answers nothing until it goes on.
    void Pause() { ::kill(static_cast<pid_t>(daemon_.processId()), SIGSTOP); }
    void GoOn() { ::kill(static_cast<pid_t>(daemon_.processId()), SIGCONT); }

private:
    QTemporaryDir dir_;
    QProcess daemon_;
    std::string address_;
    std::optional<std::string> saved_;
};

class RunningCopyTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable("dbus-daemon").isEmpty()) {
            if (std::getenv("CI") != nullptr) FAIL() << "dbus-daemon is not installed";
            GTEST_SKIP() << "dbus-daemon is not installed";
        }
        bus_.emplace();
        ASSERT_TRUE(bus_->Running()) << "the private session bus did not start";
    }
    void TearDown() override { bus_.reset(); }

    // A later start's hand-over, made on a thread of its own while this
    // thread runs the event loop (where the running copy answers).
    struct Start {
        std::future<HandOver> outcome;
        std::optional<HandOver> Wait(int timeoutMs) {
            ProcessEventsUntil([&] { return outcome.wait_for(0s) == std::future_status::ready; }, timeoutMs);
            if (outcome.wait_for(0s) != std::future_status::ready) return std::nullopt;
            return outcome.get();
        }
    };
    static Start HandOverLater(std::vector<std::string> names, Activation activation,
                               std::chrono::milliseconds wait = kHandOverWait) {
        return Start{std::async(std::launch::async, [names = std::move(names), activation, wait] {
            return HandOverToRunningCopy(names, activation, wait);
        })};
    }

    std::optional<PrivateBus> bus_;
};

TEST_F(RunningCopyTest, LaterStartsAreAnsweredAtOnceAndServedOnceTheCopyIsReady) {
    RunningCopy first;
    ASSERT_EQ(first.TakeName(), RunningCopy::Claim::Taken);
    RunningCopy second;
    EXPECT_EQ(second.TakeName(), RunningCopy::Claim::HeldByAnother);

    std::vector<std::vector<std::string>> opened;
    std::vector<Activation> raised;
    // Starts made while the first copy is still starting (its event loop
    // runs, as under the first run's disclaimer) are answered then: one with
    // files, one with none (the window is to be raised).
    const std::vector<std::string> names = {"/music/a b.wav", "/music/c%d.ogg", "/music/\xE9t\xE9.mp3"};
    Start files = HandOverLater(names, {"host-1-2_TIME123", ""});
    EXPECT_EQ(files.Wait(20000), HandOver::Taken);
    Start plain = HandOverLater({}, {"", "token-42"});
    EXPECT_EQ(plain.Wait(20000), HandOver::Taken);
    // Kept, not served before the copy is ready.
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(raised.empty());

    // Served in the order they came.
    first.Serve([&](const std::vector<std::string>& given) { opened.push_back(given); },
                [&](const Activation& activation) { raised.push_back(activation); });
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], names);
    ASSERT_EQ(raised.size(), 2u);
    EXPECT_EQ(raised[0].startupId, "host-1-2_TIME123");
    EXPECT_EQ(raised[1].activationToken, "token-42");
    EXPECT_EQ(raised[1].startupId, "");

    // From then on each is served as it comes.
    Start later = HandOverLater({"/music/later.wav"}, {"id_TIME7", ""});
    EXPECT_EQ(later.Wait(20000), HandOver::Taken);
    EXPECT_TRUE(ProcessEventsUntil([&] { return raised.size() == 3; }, 20000));
    EXPECT_EQ(opened, (std::vector<std::vector<std::string>>{names, {"/music/later.wav"}}));
    ASSERT_EQ(raised.size(), 3u);
    EXPECT_EQ(raised[2].startupId, "id_TIME7");
}

TEST_F(RunningCopyTest, ARequestWhoseCallerHasGoneIsDropped) {
    RunningCopy first;
    ASSERT_EQ(first.TakeName(), RunningCopy::Claim::Taken);
    // The copy's thread is busy beyond the start's wait (no event loop runs
    // here meanwhile): the start is told so, and has gone.
    Start gone = HandOverLater({"/music/stale.wav"}, {}, 300ms);
    ASSERT_EQ(gone.outcome.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(gone.outcome.get(), HandOver::NoAnswer);
    std::vector<std::vector<std::string>> opened;
    first.Serve([&](const std::vector<std::string>& given) { opened.push_back(given); }, [](const Activation&) {});
    // A start that is still there is served, after the stale one is seen.
    Start waiting = HandOverLater({"/music/fresh.wav"}, {});
    EXPECT_EQ(waiting.Wait(20000), HandOver::Taken);
    EXPECT_EQ(opened, (std::vector<std::vector<std::string>>{{"/music/fresh.wav"}}));
}

TEST_F(RunningCopyTest, TheCopysThreadNeverWaitsOnTheBus) {
    if (QStandardPaths::findExecutable("dbus-monitor").isEmpty()) {
        if (std::getenv("CI") != nullptr) FAIL() << "dbus-monitor is not installed";
        GTEST_SKIP() << "dbus-monitor is not installed";
    }
    RunningCopy first;
    ASSERT_EQ(first.TakeName(), RunningCopy::Claim::Taken);
    std::vector<std::vector<std::string>> opened;
    first.Serve([&](const std::vector<std::string>& given) { opened.push_back(given); }, [](const Activation&) {});

    // Watches the bus, to know when a request has been passed to the copy.
    QProcess monitor;
    monitor.start("dbus-monitor", {"--address", QString::fromStdString(bus_->Address())});
    QByteArray seen;
    const auto waitToSee = [&](const char* what) {
        QElapsedTimer clock;
        clock.start();
        while (!seen.contains(what) && clock.elapsed() < 20000) {
            monitor.waitForReadyRead(100);
            seen += monitor.readAll();
        }
        return seen.contains(what);
    };
    ASSERT_TRUE(waitToSee("NameAcquired")) << "dbus-monitor did not start: " << seen.toStdString();

    // The request reaches the copy while its thread is busy; then the bus
    // hangs, before the copy has seen the request.
    Start start = HandOverLater({"/music/a.wav"}, {});
    ASSERT_TRUE(waitToSee("member=Open")) << "the request was not passed on";
    bus_->Pause();
    // The copy takes the request in; its thread goes on serving its events
    // while the bus says nothing.
    QTimer tick;
    QElapsedTimer sinceTick;
    qint64 longest = 0;
    QObject::connect(&tick, &QTimer::timeout, [&] { longest = std::max(longest, sinceTick.restart()); });
    sinceTick.start();
    tick.start(20);
    ProcessEventsFor(1000);
    tick.stop();
    longest = std::max(longest, sinceTick.elapsed());
    bus_->GoOn();
    EXPECT_LT(longest, 500) << "the copy's thread waited " << longest << " ms on the bus";
    // Once the bus answers again (within the bound of the copy's question),
    // the request is taken.
    EXPECT_EQ(start.Wait(20000), HandOver::Taken);
    EXPECT_EQ(opened, (std::vector<std::vector<std::string>>{{"/music/a.wav"}}));
    monitor.kill();
    monitor.waitForFinished(10000);
}

TEST_F(RunningCopyTest, WithNoCopyOrNoBusAStartIsOnItsOwn) {
    EXPECT_EQ(HandOverLater({"/music/a.wav"}, {}).Wait(20000), HandOver::NoCopy);
    // The name is free again once its holder has gone.
    {
        RunningCopy first;
        ASSERT_EQ(first.TakeName(), RunningCopy::Claim::Taken);
    }
    RunningCopy next;
    EXPECT_EQ(next.TakeName(), RunningCopy::Claim::Taken);

    bus_.reset();
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::optional<std::string> savedRuntime = runtime ? std::optional<std::string>(runtime) : std::nullopt;
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::unsetenv("XDG_RUNTIME_DIR");
    RunningCopy alone;
    EXPECT_EQ(alone.TakeName(), RunningCopy::Claim::NoBus);
    if (savedRuntime) ::setenv("XDG_RUNTIME_DIR", savedRuntime->c_str(), 1);
}

TEST(RunningCopyNames, EveryNameGoesThroughAFileUriWhole) {
    const std::vector<std::string> names = {
        "/a/plain.wav",
        "/a/with space & plus+.mp3",
        "/a/100%.ogg",
        "/a/#hash?query.wav",
        "/a/\xFF\xFE-not-utf8.wav",
        "/a/line\nbreak.wav",
        std::string("/a/nul\0byte.wav", 15),
        "/a/carriage\rreturn.wav",
    };
    for (const std::string& name : names) {
        const QString uri = FileUri(name);
        EXPECT_TRUE(uri.startsWith("file:///")) << uri.toStdString();
        EXPECT_FALSE(uri.contains('\n') || uri.contains('\r') || uri.contains(QChar(0))) << uri.toStdString();
        EXPECT_EQ(NameOfUri(uri), name);
    }
    // Other URIs come through as they are, to be refused by name.
    for (const char* uri : {"https://example.com/a.wav", "file://otherhost/a.wav", "sftp://h/a.wav"}) {
        EXPECT_EQ(NameOfUri(uri), uri);
    }
    EXPECT_EQ(NameOfUri("file://localhost/a%20b.wav"), "/a b.wav");
}

TEST(RunningCopyNames, PlatformDataCarriesTheStartupIdAndTheToken) {
    const Activation both{"id_TIME5", "tok"};
    const QVariantMap data = PlatformData(both);
    EXPECT_EQ(data.value("desktop-startup-id").toString(), "id_TIME5");
    EXPECT_EQ(data.value("activation-token").toString(), "tok");
    EXPECT_TRUE(PlatformData({}).isEmpty());
    const Activation back = ActivationOf(data);
    EXPECT_EQ(back.startupId, both.startupId);
    EXPECT_EQ(back.activationToken, both.activationToken);

    const struct {
        const char* id;
        std::optional<unsigned> time;
    } ids[] = {
        {"host-1234-5-kestrovane-0_TIME98765", 98765u},
        {"_TIME0", 0u},
        {"no-time", std::nullopt},
        {"x_TIME", std::nullopt},
        {"x_TIME12a", std::nullopt},
        {"x_TIME99999999999", std::nullopt},
    };
    for (const auto& c : ids) EXPECT_EQ(StartupIdTime(c.id), c.time) << c.id;
}

}  // namespace
}  // namespace kestrovane::test
