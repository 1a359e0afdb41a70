#include "models/recording_sink.h"

#include "models/enum_names.h"
#include "platform/json.h"

namespace crivana {

namespace {
constexpr std::array<std::string_view, 2> kNames{"baby", "parentLocal"};
}

std::string_view name(RecordingSink sink) {
    return kNames[static_cast<std::size_t>(sink)];
}

RecordingSink recordingSinkFromName(std::optional<std::string_view> name) {
    if (!name || name->empty())
        return RecordingSink::baby;
    const std::string text = trimmed(*name);
    if (text == "parent_local" || text == "local" || text == "thisComputer")
        return RecordingSink::parentLocal;
    return detail::enumFromName<RecordingSink>(kNames, text).value_or(RecordingSink::baby);
}

}  // namespace crivana
