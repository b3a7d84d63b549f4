// Which product is running, from the bundle name, and what each flavour names.
#include <gtest/gtest.h>

#include "alerts/AppFlavor.h"
#include "alerts/QRCodeModules.h"

using quillex::alerts::AppFlavor;

TEST(AppFlavor, BundleNameLowerCasedAndComparedExactly) {
    struct Case {
        const char* name;
        AppFlavor flavor;
    };
    const Case cases[] = {
        {"Quillex", AppFlavor::quillex}, {"QUILLEX", AppFlavor::quillex},
        {"pellmar", AppFlavor::pellmar}, {"Norvale", AppFlavor::norvale},
        {"Quillex2", AppFlavor::none},   {" quillex", AppFlavor::none},
        {"", AppFlavor::none},           {"quillex_tests", AppFlavor::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(quillex::alerts::appFlavorFromBundleName(c.name), c.flavor);
    }
    EXPECT_EQ(quillex::alerts::botHandle(AppFlavor::quillex), "QuillexNoticeBot");
    EXPECT_EQ(quillex::alerts::botHandle(AppFlavor::none), "");
    EXPECT_EQ(quillex::alerts::appDisplayName(AppFlavor::none), "this app");
    EXPECT_EQ(static_cast<int>(AppFlavor::none), 3);
}

TEST(QRCodeModules, EncodesTheLinkAtLevelM) {
    // 68 bytes in 8-bit mode at level M need version 5: 37 modules a side.
    const std::string link = "https://t.me/QuillexNoticeBot?start=0123456789abcdef0123456789abcdef";
    const auto modules = quillex::alerts::makeQRCodeModules(link);
    ASSERT_TRUE(modules);
    EXPECT_EQ(modules->size, 37);
    ASSERT_EQ(modules->dark.size(), 37u * 37u);
    // The finder pattern's corner is dark, the separator beside it light.
    EXPECT_TRUE(modules->isDark(0, 0));
    EXPECT_FALSE(modules->isDark(7, 0));
    EXPECT_FALSE(quillex::alerts::makeQRCodeModules(""));
}
