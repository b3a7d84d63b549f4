/*
 * Remembers in the defaults that the disclosure was accepted and tells listeners when that first
 * happens. The constructor reads the stored version once into hasAccepted_, and later queries use
 * that copy. accept() hands its values to the defaults before it sets the flag and signals, so a
 * listener that reacts by replacing the gate runs after the record is made.
 */
#include "app/QuillexDisclaimerStore.h"

#include <chrono>
#include <map>

#include "app/QuillexDisclaimerCopy.h"
#include "platform/Clock.h"
#include "platform/DefaultsStore.h"

namespace quillex::app {
namespace {

// A missing text removes its key (a null value), so no placeholder is ever stored.
platform::DefaultsValue textOrRemove(const std::string& text) {
    return text.empty() ? platform::DefaultsValue() : platform::DefaultsValue(text);
}

}  // namespace

QuillexDisclaimerStore& QuillexDisclaimerStore::shared() {
    // Allocated on first use and not deleted, so no exit-time destructor can leave users of it
    // with a dangling pointer.
    static auto* store =
        new QuillexDisclaimerStore(platform::DefaultsStore::standard(), platform::Clock::shared());
    return *store;
}

QuillexDisclaimerStore::QuillexDisclaimerStore(platform::DefaultsStore& defaults,
                                               const platform::Clock& clock,
                                               ApplicationVersion version, QObject* parent)
    : QObject(parent),
      defaults_(defaults),
      clock_(clock),
      version_(std::move(version)),
      hasAccepted_(defaults.integer(kDisclaimerAcceptedVersionKey) > 0) {}

void QuillexDisclaimerStore::accept() {
    const auto sinceEpoch = clock_.now().time_since_epoch();
    const double seconds = std::chrono::duration<double>(sinceEpoch).count();
    defaults_.setValues({
        {kDisclaimerAcceptedVersionKey, disclaimerVersion},
        {kDisclaimerAcceptedAtKey, seconds},
        {kDisclaimerAppVersionKey, textOrRemove(version_.version)},
        {kDisclaimerBuildKey, textOrRemove(version_.build)},
    });
    // Accepting again refreshes the stored time and versions but does not signal.
    if (hasAccepted_) return;
    hasAccepted_ = true;
    Q_EMIT hasAcceptedChanged(true);
}

}  // namespace quillex::app
