// The shell's tests run their Qt parts on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>

#include "desktop/tests/Screens.h"

int main(int argc, char** argv) {
    UseOffscreenScreens();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
