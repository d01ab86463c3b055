// Custom states a sync provider shows for its items in Explorer. They are kept with the item's
// placeholder state of the Cloud Files stand-in, so a placeholder update that removes
// properties clears them.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/winrt/StorageItems.h"
#include "platform/winrt/WinRtBase.h"

namespace winrt::Windows::Storage::Provider {

class StorageProviderItemProperty {
public:
    std::int32_t Id() const { return id_; }
    void Id(std::int32_t value) { id_ = value; }
    hstring Value() const { return value_; }
    void Value(const hstring& value) { value_ = value; }
    hstring IconResource() const { return iconResource_; }
    void IconResource(const hstring& value) { iconResource_ = value; }

private:
    std::int32_t id_ = 0;
    hstring value_;
    hstring iconResource_;
};

class StorageProviderItemProperties {
public:
    // Replaces the item's whole set. Throws for an item that no longer exists or lies outside
    // every registered sync root.
    static Foundation::IAsyncAction SetAsync(const IStorageItem& item,
                                             const std::vector<StorageProviderItemProperty>& itemProperties);
};

} // namespace winrt::Windows::Storage::Provider
