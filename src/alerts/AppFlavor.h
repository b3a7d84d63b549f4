#pragma once
// Which product of the family is running. The same alert code serves several products; the
// flavour picks the relay, the Telegram bot and the app name in the test message.
#include <string>
#include <string_view>

namespace quillex::alerts {

enum class AppFlavor { norvale = 0, pellmar = 1, quillex = 2, none = 3 };

// The bundle name lower-cased and compared exactly: "norvale", "pellmar", "quillex", anything
// else is none.
AppFlavor appFlavorFromBundleName(std::string_view bundleName);
// From settings::appBundleName(), read on every call.
AppFlavor currentAppFlavor();

// "QuillexNoticeBot" and its siblings; empty for none.
std::string botHandle(AppFlavor flavor);
// "Quillex" and its siblings; "this app" for none.
std::string appDisplayName(AppFlavor flavor);

}  // namespace quillex::alerts
