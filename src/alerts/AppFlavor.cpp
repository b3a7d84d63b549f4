/*
 * Two steps: a bundle name is matched against the known products, and the resulting flavour is
 * turned into a bot handle or a display name. Both switches list every enumerator and have no
 * default, so none breaks out to the fallback below the switch, as would a value outside the
 * enumeration.
 */
#include "alerts/AppFlavor.h"

#include <QString>

#include "settings/ProductIdentity.h"

namespace quillex::alerts {

// The whole name has to match, so "QUILLEX" gives quillex while "Quillex Beta" gives none. The
// size is passed along because a string_view need not end in a null character.
AppFlavor appFlavorFromBundleName(std::string_view bundleName) {
    // Unicode-aware lower-casing, as the bundle name may be any text.
    const QString lowered =
        QString::fromUtf8(bundleName.data(), static_cast<qsizetype>(bundleName.size())).toLower();
    if (lowered == QLatin1String("norvale")) return AppFlavor::norvale;
    if (lowered == QLatin1String("pellmar")) return AppFlavor::pellmar;
    if (lowered == QLatin1String("quillex")) return AppFlavor::quillex;
    return AppFlavor::none;
}

AppFlavor currentAppFlavor() {
    return appFlavorFromBundleName(settings::appBundleName());
}

std::string botHandle(AppFlavor flavor) {
    switch (flavor) {
        case AppFlavor::norvale:
            return "NorvaleNoticeBot";
        case AppFlavor::pellmar:
            return "PellmarNoticeBot";
        case AppFlavor::quillex:
            return "QuillexNoticeBot";
        case AppFlavor::none:
            break;
    }
    return {};
}

std::string appDisplayName(AppFlavor flavor) {
    switch (flavor) {
        case AppFlavor::norvale:
            return "Norvale";
        case AppFlavor::pellmar:
            return "Pellmar";
        case AppFlavor::quillex:
            return "Quillex";
        case AppFlavor::none:
            break;
    }
    return "this app";
}

}  // namespace quillex::alerts
