#include "platform/winrt/StorageProvider.h"

#include "platform/base/LastError.h"
#include "platform/cloudfiles/PlaceholderState.h"

namespace winrt::Windows::Storage::Provider {

Foundation::IAsyncAction StorageProviderItemProperties::SetAsync(
    const IStorageItem& item, const std::vector<StorageProviderItemProperty>& itemProperties)
{
    std::vector<standin::ItemProperty> properties;
    for (const auto& property : itemProperties)
        properties.push_back({property.Id(), to_string(property.Value()), to_string(property.IconResource())});
    if (!standin::setItemProperties(std::wstring(std::wstring_view(item.Path())), properties))
        return Foundation::IAsyncAction(hresult_error(HRESULT_FROM_WIN32(GetLastError())));
    return Foundation::IAsyncAction();
}

} // namespace winrt::Windows::Storage::Provider
