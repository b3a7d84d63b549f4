#pragma once
// A key-value store shared between this user's computers. The defaults mirror writes the
// synced keys and their time-stamp manifest here and merges what other computers put here.
//
// Writes land in memory at once; synchronize() exchanges them with the shared copy and
// reports false when that failed (unreachable, unwritable or damaged shared copy).
// didChangeExternally() is emitted on the main thread when another computer or process
// changed the shared copy; the store's own writes never raise it.
#include <QObject>
#include <cstddef>
#include <map>
#include <optional>
#include <string>

#include "platform/DefaultsStore.h"

namespace quillex::platform {

class CloudKeyValueStore : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~CloudKeyValueStore() override;

    virtual std::optional<DefaultsValue> object(const std::string& key) const = 0;
    virtual void set(const std::string& key, DefaultsValue value) = 0;  // null removes the key
    virtual void remove(const std::string& key) = 0;
    virtual std::map<std::string, DefaultsValue> dictionaryRepresentation() const = 0;
    virtual std::size_t keyCount() const = 0;
    virtual bool synchronize() = 0;

Q_SIGNALS:
    void didChangeExternally();
};

}  // namespace quillex::platform
