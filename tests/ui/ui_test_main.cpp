/*
 * Runs the UI tests under one QApplication, themed before any test starts.
 */
#include <QApplication>

#include <gtest/gtest.h>

#include "ui/app_theme.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    crivana::ui::AppTheme::apply(app);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
