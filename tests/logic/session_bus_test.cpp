// The session bus set aside before Qt starts when it takes a connection but
// never answers, and left alone when it answers or is not there, whatever
// form its address takes.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "platform/session_bus.h"

namespace kestrovane::test {
namespace {

// A listening socket that takes connections (the kernel's backlog does) and
// never says a word; with answer, one connection is answered as a bus does.
class BusSocket {
public:
    // With abstract set, the name starts at sun_path[1], and the zero byte left by the
    // value-initialised address at sun_path[0] marks it as abstract. The name and that offset must
    // fit into sun_path together.
    BusSocket(const std::string& name, bool abstract, bool answer) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::size_t offset = abstract ? 1 : 0;
        std::memcpy(address.sun_path + offset, name.data(), name.size());
        // The length counts just the bytes in use, because in an abstract name trailing zeros
        // would be part of the name. With offsetof 2, as on Linux, a 22-character abstract name
        // gives 2 + 1 + 22 = 25.
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + name.size());
        EXPECT_EQ(::bind(fd_, reinterpret_cast<const sockaddr*>(&address), length), 0) << std::strerror(errno);
        EXPECT_EQ(::listen(fd_, 4), 0);
        if (answer) {
            answerer_ = std::thread([fd = fd_] {
                const int connection = ::accept(fd, nullptr, nullptr);
                if (connection < 0) return;
                char greeting[128];
                // The client speaks first in the D-Bus handshake, so the reply waits for its
                // bytes. A rejection is answer enough to show a live bus.
                if (::recv(connection, greeting, sizeof greeting, 0) > 0) {
                    static const char kReply[] = "REJECTED EXTERNAL\r\n";
                    ::send(connection, kReply, sizeof kReply - 1, MSG_NOSIGNAL);
                }
                ::close(connection);
            });
        }
    }
    // The shutdown wakes an accept() still blocked because nobody connected; without it the join
    // would hang. The descriptor is closed after the join, so its number cannot be reused while
    // the thread still holds it.
    ~BusSocket() {
        ::shutdown(fd_, SHUT_RDWR);
        if (answerer_.joinable()) answerer_.join();
        ::close(fd_);
    }

private:
    int fd_ = -1;
    std::thread answerer_;
};

class SessionBusTest : public ::testing::Test {
protected:
    // The variable belongs to the whole process, so its value is kept for the tests that follow.
    // An empty optional means it was not set, which TearDown restores by unsetting it.
    void SetUp() override {
        if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS")) saved_ = address;
    }
    void TearDown() override {
        if (saved_) {
            ::setenv("DBUS_SESSION_BUS_ADDRESS", saved_->c_str(), 1);
        } else {
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        }
    }
    // The address the program goes on with after the check of address.
    static std::string AfterCheck(const std::string& address) {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        SetAsideASilentSessionBus();
        // The check reports through the environment alone. The variable must still be set here,
        // since a string cannot be built from null.
        return std::getenv("DBUS_SESSION_BUS_ADDRESS");
    }
    QTemporaryDir dir_;
    std::optional<std::string> saved_;
};

TEST_F(SessionBusTest, ABusThatNeverAnswersIsSetAsideWithinTheBound) {
    const std::string folder = dir_.path().toStdString();
    // Abstract names lie outside the temporary folder, so the process id keeps parallel runs
    // apart.
    const std::string abstractName = "kestrovane-test-bus-" + std::to_string(::getpid());
    const struct {
        const char* what;
        std::string socket;
        bool abstract;
        std::string address;
    } cases[] = {
        {"a path", folder + "/bus", false, "unix:path=" + folder + "/bus"},
        {"an escaped path, a guid and a second address", folder + "/my bus", false,
         "unix:path=" + folder + "/my%20bus,guid=0123456789abcdef0123456789abcdef;tcp:host=localhost,port=1"},
        {"an abstract name", abstractName, true, "unix:abstract=" + abstractName},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The socket lives for one round and must listen before the check connects. Closing it
        // leaves its file behind, which is why the two path cases use different names.
        const BusSocket silent(c.socket, c.abstract, false);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(AfterCheck(c.address), "disabled:");
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
    }
}

TEST_F(SessionBusTest, ABusThatAnswersOrIsNotThereIsLeftAlone) {
    const std::string folder = dir_.path().toStdString();
    {
        const BusSocket live(folder + "/bus", false, true);
        EXPECT_EQ(AfterCheck("unix:path=" + folder + "/bus"), "unix:path=" + folder + "/bus");
    }
    // The clock starts after the live bus is gone, so its handshake does not count against the one
    // second.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(AfterCheck("unix:path=" + folder + "/none"), "unix:path=" + folder + "/none");
    EXPECT_EQ(AfterCheck("tcp:host=localhost,port=1"), "tcp:host=localhost,port=1");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1)) << "an absent bus was waited for";
}

}  // namespace
}  // namespace kestrovane::test
