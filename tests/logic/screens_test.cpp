// Where a window stands on its screen when the window system does not say
// (Wayland): the inference the main menu is placed by.

#include <gtest/gtest.h>

#include "platform/widgets/screens.h"

namespace kestrovane::test {
namespace {

struct PlacementCase {
    const char* what;
    WindowPlacement placement;
    QPoint inside;  // where the window's inside truly stands
};

const QRect kScreen(0, 0, 1024, 768);

class InferInsideOriginTest : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(InferInsideOriginTest, FindsWhereTheInsideStands) {
    const PlacementCase& c = GetParam();
    EXPECT_EQ(InferInsideOrigin(c.placement), c.inside) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, InferInsideOriginTest,
    ::testing::Values(
        PlacementCase{"full screen: the whole screen", {kScreen, kScreen, {1024, 768}, {}, true}, {0, 0}},
        PlacementCase{"full screen on a second screen",
                      {QRect(1024, 0, 800, 600), QRect(1024, 0, 800, 600), {800, 600}, {}, true},
                      {1024, 0}},
        // sway's tiled window: a 2-pixel border round it and a 25-pixel
        // title bar above (the border's top included).
        PlacementCase{"compositor's frame, maximised", {kScreen, kScreen, {1020, 741}, {}, false}, {2, 25}},
        PlacementCase{"compositor's title bar only", {kScreen, kScreen, {1024, 731}, {}, false}, {0, 37}},
        // A top bar the work area does not know of (none is told on
        // Wayland) only moves the window down.
        PlacementCase{"maximised below a top bar", {kScreen, kScreen, {1024, 705}, {}, false}, {0, 63}},
        PlacementCase{
            "maximised in a known work area", {kScreen, QRect(0, 0, 1024, 738), {1020, 711}, {}, false}, {2, 25}},
        // Qt's own frame (a compositor that draws none): its margins known.
        PlacementCase{"own frame, maximised", {kScreen, kScreen, {1014, 731}, {5, 32, 5, 5}, false}, {5, 32}},
        PlacementCase{
            "own frame, a smaller window centred", {kScreen, kScreen, {600, 400}, {5, 32, 5, 5}, false}, {212, 197}},
        PlacementCase{
            "compositor's frame, a smaller window centred", {kScreen, kScreen, {640, 480}, {}, false}, {192, 144}}),
    [](const ::testing::TestParamInfo<PlacementCase>& info) { return "case" + std::to_string(info.index); });

}  // namespace
}  // namespace kestrovane::test
