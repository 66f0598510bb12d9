// A start with no display to show the window on: said in one sentence
// before Qt would abort, for the window systems Qt would try.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "platform/widgets/window_system.h"

namespace kestrovane::test {
namespace {

const char* const kVariables[] = {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"};

// The variables the check reads, set as a case gives them (unset when not
// given) and put back as they were afterwards.
class DisplayEnvironment {
public:
    explicit DisplayEnvironment(const std::map<std::string, std::string>& given) {
        for (const char* name : kVariables) {
            if (const char* value = std::getenv(name)) saved_[name] = value;
            const auto it = given.find(name);
            if (it != given.end()) {
                ::setenv(name, it->second.c_str(), 1);
            } else {
                ::unsetenv(name);
            }
        }
    }
    ~DisplayEnvironment() {
        for (const char* name : kVariables) {
            const auto it = saved_.find(name);
            if (it != saved_.end()) {
                ::setenv(name, it->second.c_str(), 1);
            } else {
                ::unsetenv(name);
            }
        }
    }

private:
    std::map<std::string, std::string> saved_;
};

TEST(WindowSystemTest, AStartWithoutADisplayIsToldWhy) {
    QTemporaryDir emptyRuntime;
    QTemporaryDir waylandRuntime;
    ASSERT_TRUE(emptyRuntime.isValid() && waylandRuntime.isValid());
    // Qt's Wayland plugin takes this socket when no display is named.
    std::ofstream(waylandRuntime.filePath("wayland-0").toStdString()).put('\0');
    const std::string empty = emptyRuntime.path().toStdString();
    const std::string wayland = waylandRuntime.path().toStdString();

    const struct {
        const char* what;
        std::map<std::string, std::string> environment;
        std::optional<std::string> said;  // the reason's beginning; none: the start goes on
    } cases[] = {
        {"nothing set", {}, "no display to show the window on: neither DISPLAY (X11) nor WAYLAND_DISPLAY"},
        {"an empty DISPLAY", {{"DISPLAY", ""}}, "no display to show the window on: neither"},
        {"no socket in the runtime folder", {{"XDG_RUNTIME_DIR", empty}}, "no display to show the window on"},
        {"X11", {{"DISPLAY", ":7"}}, std::nullopt},
        {"Wayland, named", {{"WAYLAND_DISPLAY", "wayland-1"}}, std::nullopt},
        {"Wayland's default socket", {{"XDG_RUNTIME_DIR", wayland}}, std::nullopt},
        {"offscreen needs no display", {{"QT_QPA_PLATFORM", "offscreen"}}, std::nullopt},
        {"VNC needs no display", {{"QT_QPA_PLATFORM", "vnc:size=800x600"}}, std::nullopt},
        {"Wayland asked, only X11 there",
         {{"QT_QPA_PLATFORM", "wayland"}, {"DISPLAY", ":7"}},
         "no display to show the window on for QT_QPA_PLATFORM=wayland"},
        {"X11 asked, only Wayland there",
         {{"QT_QPA_PLATFORM", "xcb"}, {"WAYLAND_DISPLAY", "wayland-1"}},
         "no display to show the window on for QT_QPA_PLATFORM=xcb"},
        {"Wayland, then X11 as the fallback", {{"QT_QPA_PLATFORM", "wayland;xcb"}, {"DISPLAY", ":7"}}, std::nullopt},
        {"X11 display given to the plugin", {{"QT_QPA_PLATFORM", "xcb:display=:3"}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const DisplayEnvironment environment(c.environment);
        const std::optional<std::string> why = NoDisplayReason();
        std::ostringstream err;
        const bool told = TellWhenNoDisplay(err);
        ASSERT_EQ(why.has_value(), c.said.has_value()) << why.value_or("(none)");
        EXPECT_EQ(told, c.said.has_value());
        if (!c.said) {
            EXPECT_EQ(err.str(), "");
            continue;
        }
        EXPECT_EQ(why->rfind(*c.said, 0), 0u) << *why;
        // One sentence on one line, naming the program.
        EXPECT_EQ(err.str(), "kestrovane: " + *why + ".\n");
    }
}

}  // namespace
}  // namespace kestrovane::test
